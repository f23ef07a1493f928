# Sums the second column of its input, in pence.
{ total += $2 }
END { printf "%d.%02d\n", total / 100, total % 100 }
