# The words the benchmarks' generated trees draw their text from
# (bench/tree_search.sh, bench/walk_memory.sh): one list, so that the trees
# of both read alike.
WORDS = ("the of and to in is that for it as with was on be by this are from "
         "or have an they which one you were her all she there would their we "
         "him been has when who will more no if out so said what up its about "
         "into than them can only other new some could time these two may then "
         "do first any my now such like our over man me even most made after "
         "also did many before must through back years where much your way well").split()
