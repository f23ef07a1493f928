/*
 * Reads a heading's text once at construction and again for each page it is expanded for. Scan
 * splits the text into literal pieces and code letters and hands them to two callbacks: the
 * constructor looks only for 'N', while Expand turns both into output, with times from a
 * HeadingClock made beforehand. Sharing Scan keeps the two agreed on what counts as a code.
 */
#include "host/output/heading.h"

#include <cstdio>

#include "host/output/terminal_text.h"

namespace zovix {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Calls code(letter) for every code letter and literal(text) for every
// piece of literal text, in order.
template <typename Literal, typename Code>
void Scan(std::string_view text, Literal literal, Code code) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t quote = text.find('\'', i);
    if (quote == std::string_view::npos) {
      literal(text.substr(i));
      return;
    }
    if (quote > i) literal(text.substr(i, quote - i));
    // Only outside an open pair do two quotes mean a quote character: in 'P''L' the first pair
    // closes after P and a second opens for L.
    if (quote + 1 < text.size() && text[quote + 1] == '\'') {
      literal("'");
      i = quote + 2;
      continue;
    }
    std::size_t end = text.find('\'', quote + 1);
    if (end == std::string_view::npos) end = text.size();
    for (std::size_t k = quote + 1; k < end; ++k) code(text[k]);
    i = end + 1;
  }
}

}  // namespace

HeadingClock HeadingClock::At(std::time_t when, bool utc) {
  std::tm tm{};
  // The conversion fails when the year doesn't fit an int; fixed texts of the usual width stand
  // in.
  if ((utc ? gmtime_r(&when, &tm) : localtime_r(&when, &tm)) == nullptr) {
    return {"00:00:00  01 Jan 1970", "01 Jan 1970"};
  }
  char date[32];
  std::snprintf(date, sizeof date, "%02d %s %04d", tm.tm_mday, kMonths[tm.tm_mon % 12],
                tm.tm_year + 1900);
  char time[64];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d  %s", tm.tm_hour, tm.tm_min, tm.tm_sec, date);
  return {time, date};
}

Heading::Heading(std::string_view text) : text_(text) {
  Scan(
      text_, [](std::string_view) {},
      [this](char c) {
        if (c == 'N') no_pause_ = true;
      });
}

std::string Heading::Expand(long page, const HeadingClock& clock, bool visible) const {
  std::string out;
  out.reserve(text_.size() + 32);
  auto put = [&](std::string_view piece) {
    if (visible) {
      AppendVisible(out, piece);
    } else {
      out.append(piece);
    }
  };
  Scan(text_, put, [&](char c) {
    switch (c) {
      case 'T':
        out.append(clock.time_and_date);
        break;
      case 'D':
        out.append(clock.date);
        break;
      case 'P': {
        // Room for a 64-bit long: 19 digits, a sign and the terminating zero make 21.
        char number[24];
        std::snprintf(number, sizeof number, "%4ld", page);
        out.append(number);
        break;
      }
      case 'L':
        out.push_back('\n');
        break;
      default:  // 'N' and letters without a meaning expand to nothing
        break;
    }
  });
  // A closing 'L' isn't doubled, and an empty result becomes one bare line end.
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  return out;
}

}  // namespace zovix
