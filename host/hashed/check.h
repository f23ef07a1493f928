// The check of a hashed file's structure, shared by zvx check (CheckFile in
// hashed_file.h) and the writer.
#ifndef ZOVIX_HOST_HASHED_CHECK_H_
#define ZOVIX_HOST_HASHED_CHECK_H_

#include <vector>

#include "host/hashed/file_state.h"
#include "host/hashed/format.h"

namespace zovix::hashed {

// Everything the full check verifies except the records' own bytes (their
// checksums, and each key in the group its hash names): the header's
// counts and commit number, every directory page and group extent, and no
// two extents in use or free (directory, pages, groups, large records, the
// free list and its extents) sharing a byte or lying outside the data
// region. It reads every group, so it costs what reading them costs. The
// first problem is returned as Corruption, a failed read as IoError. On
// success free_list holds the file's free extents.
Status VerifyLayout(const OpenFile& file, const FileState& st,
                    std::vector<format::FreeExtent>* free_list);

}  // namespace zovix::hashed

#endif  // ZOVIX_HOST_HASHED_CHECK_H_
