// Report set-up: the report width from the device the report goes to, the
// page heading text, and the one moment the heading is handed to the host.
#include <string_view>

#include "trawl/command.h"
#include "values/value_ops.h"

namespace trawl {
namespace {

using zovix::Length;

constexpr std::string_view kTitlePrefix = "trawl ";
// The shortest cut title worth showing: the command's name.
constexpr int64_t kShortestTitle = 5;
// The last columns of the report width belong to the host's text for 'T',
// " Page " and the page number; the title and its blank fill get the rest.
constexpr int64_t kColumnsAfterTitle = 32;
constexpr std::string_view kTextCode = "'T'";
constexpr std::string_view kPagePart = " Page 'PL'";
constexpr std::string_view kPagePartNoWait = " Page 'PLN'";

}  // namespace

void Command::PrepareReport() {
  // The width is read while the printer is switched as the report will
  // have it: under flag P it is the printer's page width.
  host_.SetPrinter(flags_.printer ? 1 : 0);
  const DynArray page_width = host_.SystemItem(zovix::kItemPageWidth);
  state_.width = zovix::ToInteger(page_width).value_or(0) - 1;
  // Off again: the prompts for search strings go to the terminal.
  host_.SetPrinter(0);
  state_.heading_shown = false;

  const int64_t title_columns = state_.width - kColumnsAfterTitle;
  const DynArray full_title = zovix::Concat({kTitlePrefix, host_.SystemItem(zovix::kItemTitle)});
  // A title that must be cut keeps one blank between itself and the time,
  // so the two never run together; cut shorter than the command's name it
  // says nothing, and a narrow window drops it before the time and the
  // page number have to be cut.
  DynArray title(full_title);
  if (Length(full_title) >= title_columns) {
    title = DynArray(zovix::Substr(full_title, 1, title_columns - 1));
    if (Length(title) < kShortestTitle) title = DynArray();
  }
  const DynArray fill = zovix::Spaces(title_columns - Length(title));
  // The title is plain text inside a text of heading codes: a quote in it
  // is written as two, so that it shows as itself and never starts a code.
  if (title.view().find('\'') != std::string_view::npos) {
    zovix::SwapText(title, "'", "''");
  }
  state_.heading_text =
      zovix::Concat({title, fill, kTextCode, flags_.no_pause ? kPagePartNoWait : kPagePart});
}

void Command::EmitHeadingOnce() {
  if (state_.heading_shown) return;
  // A list has no page heading; its first line still claims it.
  if (!flags_.list) host_.SetHeading(state_.heading_text);
  state_.heading_shown = true;
}

}  // namespace trawl
