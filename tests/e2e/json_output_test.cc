// trawl --json through the real host: every object of every mode holds to
// the schema in docs/trawl-json.schema.json and to the counts of its
// summary, each thread count prints the same bytes, hostile names and bytes
// come back exactly, and the hits are those of the raw form.
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/command_runner.h"
#include "tests/support/json_schema.h"
#include "tests/support/temp_tree.h"
#include "tests/support/text_lines.h"
#include "trawl/shown_text.h"
#include "values/dyn_array.h"

namespace trawl::testing {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

const JsonSchema& Schema() {
  static const JsonSchema schema = JsonSchema::FromFile(JsonSchemaPath());
  return schema;
}

// The item fields of an object: its path, or its file and key, as bytes.
std::string ItemOf(const json& data) {
  if (data.contains("path")) return "path:" + JsonDataBytes(data["path"]);
  return "file:" + JsonDataBytes(data.at("file")) + "\nkey:" + JsonDataBytes(data.at("key"));
}

bool SameIgnoringCase(std::string a, std::string b) {
  std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::toupper(c); });
  std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return std::toupper(c); });
  return a == b;
}

// Parses the output of one --json run and checks every object: the schema,
// each item as begin, its matches and end, each submatch where it says it
// is and of the string it names (strings in the order given; fold: -c), the
// error objects those of the error lines in their order, and the summary,
// last, as the sum of them all. Gives the objects.
std::vector<json> CheckedObjects(const std::string& label, const RunOutput& r,
                                 const Strings& strings, bool fold) {
  std::vector<json> objects;
  EXPECT_TRUE(r.out.empty() || r.out.back() == '\n') << label;
  for (const std::string& line : Lines(r.out)) {
    json object;
    try {
      object = json::parse(line);
    } catch (const json::parse_error& e) {
      ADD_FAILURE() << label << ": not JSON: " << line << "\n" << e.what();
      return objects;
    }
    const std::string why = Schema().Check(object);
    EXPECT_EQ(why, "") << label << ": " << line;
    objects.push_back(std::move(object));
  }
  if (objects.empty()) {
    ADD_FAILURE() << label << ": no objects";
    return objects;
  }
  EXPECT_EQ(objects.back()["type"], "summary") << label;

  int64_t begins = 0, matched_lines = 0, matches = 0, bytes_in_ends = 0;
  Strings errors;
  std::string open_item;  // the item between its begin and its end
  for (size_t i = 0; i < objects.size(); ++i) {
    const json& object = objects[i];
    const std::string type = object["type"];
    const json& data = object["data"];
    const std::string where = label + ": object " + std::to_string(i + 1) + " " + object.dump();
    if (type == "summary") {
      EXPECT_EQ(i + 1, objects.size()) << where << ": a summary before the end";
      continue;
    }
    if (type == "error") {
      EXPECT_EQ(open_item, "") << where << ": an error inside an item";
      errors.push_back(JsonDataBytes(data["message"]));
      continue;
    }
    if (type == "begin") {
      EXPECT_EQ(open_item, "") << where << ": a begin inside an item";
      open_item = ItemOf(data);
      ++begins;
      const std::string kind = data["kind"];
      EXPECT_EQ(kind == "record", data.contains("key")) << where;
      continue;
    }
    EXPECT_EQ(ItemOf(data), open_item) << where << ": not the item begun";
    if (type == "end") {
      open_item.clear();
      bytes_in_ends += data["stats"]["bytes_searched"].get<int64_t>();
      continue;
    }
    ++matched_lines;
    const std::string text = JsonDataBytes(data["lines"]);
    EXPECT_EQ(data["line_number"] == 0, !data.contains("absolute_offset")) << where;
    EXPECT_FALSE(data["submatches"].empty()) << where;
    for (const json& hit : data["submatches"]) {
      ++matches;
      const size_t start = hit["start"], end = hit["end"], string = hit["string"];
      if (start >= end || end > text.size() || string >= strings.size()) {
        ADD_FAILURE() << where << ": a submatch outside its line or of no string";
        continue;
      }
      const std::string found = text.substr(start, end - start);
      EXPECT_EQ(JsonDataBytes(hit["match"]), found) << where;
      if (fold) {
        EXPECT_TRUE(SameIgnoringCase(found, strings[string])) << where;
      } else {
        EXPECT_EQ(found, strings[string]) << where;
      }
    }
  }
  EXPECT_EQ(open_item, "") << label << ": an item without its end";
  // Warnings (a folder named without -s) are no errors: no error object.
  std::vector<std::string> error_lines;
  for (const std::string& line : Lines(r.err)) {
    if (line.rfind("Warning: ", 0) != 0) error_lines.push_back(line);
  }
  EXPECT_EQ(errors, error_lines) << label << ": the error objects are not the error lines";
  const json& stats = objects.back()["data"]["stats"];
  EXPECT_EQ(stats["items_matched"], begins) << label;
  EXPECT_EQ(stats["matched_lines"], matched_lines) << label;
  EXPECT_EQ(stats["matches"], matches) << label;
  EXPECT_EQ(stats["errors"], static_cast<int64_t>(errors.size())) << label;
  EXPECT_GE(stats["items_searched"], begins) << label;
  EXPECT_GE(stats["bytes_searched"], bytes_in_ends) << label;
  return objects;
}

// A tree with a bit of every target: plain files in folders, a folder whose
// name holds the string, errors, a small hashed file with a "$" key, its
// dictionary, one large enough to be searched in pieces, and a select list.
struct ModesTree {
  TempTree tree;
  ModesTree() {
    tree.Create("notes/a.txt", "one needle\nnothing\nneedle and Other needle\n");
    tree.Create("notes/needle-folder/b.txt", "other\r\nNEEDLE\n");
    tree.Create("notes/empty.txt", "");
    tree.Symlink("notes/dangling", "nowhere");
    tree.CreateHashedFile("db", {{"K1", "needle\xFEthe other\xFDneedle"},
                                 {"$K2", "needle"},
                                 {"K3", "nothing"},
                                 {"needle-key", "x"}});
    tree.CreateHashedFile("db.dict", {{"D1", "dict needle"}, {"D2", "dict"}});
    std::map<std::string, std::string> many;
    for (int i = 0; i < 20000; ++i) {
      many["R" + std::to_string(i)] =
          i % 7 == 0 ? "a needle line\xFEother " + std::to_string(i) : std::string(100, 'x');
    }
    tree.CreateHashedFile("notes/big", many);
    tree.Create("select", "K3\nK1\n");
  }
};

// Every mode, on 1, 2 and 8 threads: the objects hold, and the output is
// the one-thread run's, byte for byte, with the elapsed time fixed.
TEST(JsonOutput, EveryModeHoldsToTheSchemaOnEveryThreadCount) {
  ModesTree fixture;
  const std::string select = fixture.tree.Path("select");
  Strings many_strings;
  std::string many_input;
  for (int i = 0; i < 40; ++i) {
    many_strings.push_back(i == 39 ? "needle" : "absent" + std::to_string(i));
    many_input += many_strings.back() + "\n";
  }
  struct Case {
    const char* name;
    Strings words;
    Strings strings;
    bool fold = false;
    std::string input;
    bool select_active = false;
  };
  const Case kCases[] = {
      {"walk", {"-s", "needle", "notes"}, {"needle"}, false, "", false},
      {"walk of the current folder", {"-s", "needle"}, {"needle"}, false, "", false},
      {"paths and errors",
       {"needle", "notes/a.txt", "notes", "missing", "notes/dangling"},
       {"needle"},
       false,
       "",
       false},
      {"hashed file, all records", {"needle", "db"}, {"needle"}, false, "", false},
      {"hashed file, named keys",
       {"needle", "db", "K1", "KX", "$K2"},
       {"needle"},
       false,
       "",
       false},
      {"hashed file, star", {"needle", "db", "*"}, {"needle"}, false, "", false},
      {"hashed file, select list", {"needle", "db"}, {"needle"}, false, "", true},
      {"dictionary", {"needle", "DICT", "db"}, {"needle"}, false, "", false},
      {"keys only", {"-k", "needle", "db", "KX", "needle-key"}, {"needle"}, false, "", false},
      {"keys only, walk", {"-sk", "needle", "."}, {"needle"}, false, "", false},
      {"case folded", {"-sc", "NEEDLE", "."}, {"NEEDLE"}, true, "", false},
      {"several strings", {"-is", "."}, {"needle", "other"}, false, "needle\nother\n\n", false},
      {"several strings, folded",
       {"-isc", "."},
       {"OTHER", "NEEDLE"},
       true,
       "other\nneedle\n\n",
       false},
      {"many strings", {"-is", "."}, many_strings, false, many_input + "\n", false},
  };
  for (const Case& c : kCases) {
    std::string one_thread;
    for (const char* threads : {"1", "2", "8"}) {
      const std::string label = std::string(c.name) + ", " + threads + " threads";
      RunOptions options;
      options.working_directory = fixture.tree.root();
      options.input = c.input;
      options.environment = {{"ZOVIX_ELAPSED_NS", "1234567891"}, {"ZOVIX_THREADS", threads}};
      if (c.select_active) options.environment["ZOVIX_SELECT_LIST"] = select;
      Strings words = {"--json"};
      words.insert(words.end(), c.words.begin(), c.words.end());
      const RunOutput r = RunTrawl(words, options);
      const std::vector<json> objects = CheckedObjects(label, r, c.strings, c.fold);
      if (!objects.empty()) {
        EXPECT_EQ(objects.back()["data"]["elapsed_total"],
                  json::parse(R"({"secs":1,"nanos":234567891,"human":"1.234567s"})"))
            << label;
      }
      if (one_thread.empty()) {
        one_thread = r.out;
        EXPECT_GT(objects.size(), 2u) << label << ": nothing found\n" << r.out << r.err;
      } else {
        EXPECT_EQ(r.out, one_thread) << label;
      }
    }
  }
}

// Names and contents no other form can carry (quotes, backslashes, line
// feeds and controls in names, bytes that are not UTF-8, marks inside a
// record's lines) come back exactly: each path names the file searched,
// each line is the file's or the record's bytes where absolute_offset says.
TEST(JsonOutput, HostileNamesAndBytesComeBackExactly) {
  TempTree tree;
  const Strings names = {"quote\"back\\slash",
                         "line\nfeed",
                         "tab\tand\x01"
                         "control",
                         "latin1-\xE9",
                         "utf8-\xC3\xA9",
                         "colon:3:x"};
  const char kContent[] =
      "a needle\r\nbad \xFF needle \xC3\n\0nul needle\n\x1b[31mneedle\x7f\n\"needle\\\"\n";
  const std::string content(kContent, sizeof kContent - 1);
  for (const std::string& name : names) tree.Create("t/" + name, content);
  const std::map<std::string, std::string> records = {
      {"k\"\\\x01\xFF",
       "needle one\xFEtwo \xFDneedle\xFC"
       "three"},
      {"plain",
       "x\xFE"
       "needle\xFF"},
  };
  tree.CreateHashedFile("t/db", records);

  RunOptions options;
  options.working_directory = tree.root();
  options.environment = {{"ZOVIX_ELAPSED_NS", "0"}};
  const RunOutput r = RunTrawl({"--json", "-s", "needle", "t"}, options);
  const std::vector<json> objects = CheckedObjects("hostile", r, {"needle"}, false);

  std::set<std::string> paths, keys;
  int64_t line_matches = 0;
  for (const json& object : objects) {
    if (object["type"] != "match") continue;
    const json& data = object["data"];
    if (data["line_number"] == 0) continue;
    ++line_matches;
    const std::string lines = JsonDataBytes(data["lines"]);
    const size_t offset = data["absolute_offset"];
    std::string whole;
    if (data.contains("path")) {
      const std::string path = JsonDataBytes(data["path"]);
      paths.insert(path);
      whole = ReadFile(tree.Path(path));
    } else {
      EXPECT_EQ(JsonDataBytes(data["file"]), "t/db");
      const std::string key = JsonDataBytes(data["key"]);
      keys.insert(key);
      ASSERT_EQ(records.count(key), 1u) << key;
      whole = records.at(key);
    }
    ASSERT_LE(offset + lines.size(), whole.size()) << object.dump();
    EXPECT_EQ(whole.substr(offset, lines.size()), lines) << object.dump();
    // The line is whole: a line end, a mark or the end follows it.
    const size_t after = offset + lines.size();
    EXPECT_TRUE(after == whole.size() || whole[after] == '\n' || whole[after] == '\xFE')
        << object.dump();
  }
  std::set<std::string> expected_paths, expected_keys;
  for (const std::string& name : names) expected_paths.insert("t/" + name);
  for (const auto& [key, record] : records) expected_keys.insert(key);
  EXPECT_EQ(paths, expected_paths);
  EXPECT_EQ(keys, expected_keys);
  EXPECT_EQ(line_matches, 5 * static_cast<int64_t>(names.size()) + 3);
}

// Only a line feed ends a line of a plain file: a mark byte inside one is
// part of its line and comes back as the file holds it.
TEST(JsonOutput, AMarkByteInAPlainFileComesBackAsItWas) {
  TempTree tree;
  tree.Create("fe.txt",
              "a\xFE"
              "b\nx \xFE needle\xFD\n");
  RunOptions options;
  options.working_directory = tree.root();
  options.environment = {{"ZOVIX_ELAPSED_NS", "0"}};
  const RunOutput r = RunTrawl({"--json", "needle", "fe.txt"}, options);
  int matches = 0;
  for (const json& object : CheckedObjects("mark byte", r, {"needle"}, false)) {
    if (object["type"] != "match") continue;
    ++matches;
    EXPECT_EQ(object["data"]["line_number"], 2);
    EXPECT_EQ(JsonDataBytes(object["data"]["lines"]), "x \xFE needle\xFD");
  }
  EXPECT_EQ(matches, 1);
}

// On a terminal the objects are the bytes a pipe gets: every byte a
// terminal obeys (controls, DEL, the C1 controls) is escaped inside the
// JSON, so the host's terminal escaping finds nothing to change, and no
// heading, pause or colour is added.
TEST(JsonOutput, ATerminalGetsTheSameObjects) {
  TempTree tree;
  tree.Create("esc\x1b[2Jname",
              "needle \x1b[31mred\x7f \xC2\x9B"
              "c1\n");
  RunOptions options;
  options.working_directory = tree.root();
  options.environment = {{"ZOVIX_ELAPSED_NS", "0"}, {"ZOVIX_COLOR", "always"}, {"LINES", "3"}};
  const RunOutput piped = RunTrawl({"--json", "-s", "needle", "."}, options);
  options.out_is_terminal = true;
  options.in_is_terminal = true;
  const RunOutput shown = RunTrawl({"--json", "-s", "needle", "."}, options);
  EXPECT_EQ(shown.out, piped.out);
  CheckedObjects("on a terminal", shown, {"needle"}, false);
}

// What is refused, and what every ending still gives: a list or a print job
// has no JSON form; a hashed file that cannot be opened ends the run with
// its error object and the summary.
TEST(JsonOutput, RefusedFormsAndEndings) {
  TempTree tree;
  tree.Create("a.txt", "needle\n");
  RunOptions options;
  options.working_directory = tree.root();
  options.environment = {{"ZOVIX_ELAPSED_NS", "0"}};
  for (const char* form : {"-l", "-p"}) {
    const RunOutput r = RunTrawl({"--json", form, "needle", "a.txt"}, options);
    EXPECT_EQ(r.out, "") << form;
    EXPECT_EQ(r.err, std::string("Error: --json cannot be combined with ") + form + "\n");
    EXPECT_EQ(r.status, 2) << form;
  }
  // The signature of a hashed file, then nothing a reader can open.
  tree.Create("damaged", std::string("ZVX__HS\x01") + std::string(100, '\0'));
  const RunOutput r = RunTrawl({"--json", "needle", "damaged"}, options);
  const std::vector<json> objects =
      CheckedObjects("a hashed file that does not open", r, {"needle"}, false);
  ASSERT_EQ(objects.size(), 2u) << r.out;
  EXPECT_EQ(objects[0]["type"], "error");
  EXPECT_EQ(objects[1]["data"]["stats"]["items_searched"], 0);
  EXPECT_EQ(r.status, 2);
}

// The hits of --json are those of the raw form (-r), line for line: each
// match object, written as the raw form writes a hit, is one raw line.
// The raw form names a plain file by its name or by its path as walked,
// and leaves out items whose name begins with "$".
void ExpectSameHitsAsRaw(const std::string& label, const Strings& words,
                         const RunOptions& options) {
  Strings json_words = {"--json"}, raw_words = {"-r"};
  json_words.insert(json_words.end(), words.begin(), words.end());
  raw_words.insert(raw_words.end(), words.begin(), words.end());
  const RunOutput raw = RunTrawl(raw_words, options);
  const RunOutput out = RunTrawl(json_words, options);
  std::multiset<std::string> raw_hits;
  for (const std::string& line : Lines(raw.out)) raw_hits.insert(line);
  std::multiset<std::string> by_name, by_path;
  std::string kind;  // of the item begun last
  for (const std::string& line : Lines(out.out)) {
    const json object = json::parse(line);
    if (object["type"] == "begin") kind = object["data"]["kind"];
    if (object["type"] != "match") continue;
    const json& data = object["data"];
    std::string name, path;
    if (data.contains("path")) {
      path = JsonDataBytes(data["path"]);
      const size_t slash = path.rfind('/');
      // A folder's name is its path.
      name = kind == "file" && slash != std::string::npos ? path.substr(slash + 1) : path;
    } else {
      name = path = JsonDataBytes(data["key"]);
    }
    if (!name.empty() && name[0] == '$') continue;
    auto raw_line = [&](const std::string& first) {
      zovix::DynArray shown;
      AppendRaw(shown, first);
      shown.push_back(':');
      shown.append(std::to_string(data["line_number"].get<int64_t>()));
      shown.push_back(':');
      if (data["line_number"] != 0) AppendRaw(shown, JsonDataBytes(data["lines"]));
      return shown.str();
    };
    by_name.insert(raw_line(name));
    by_path.insert(raw_line(path));
  }
  EXPECT_FALSE(raw_hits.empty()) << label;
  if (raw_hits == by_name || raw_hits == by_path) return;
  // The first few hits of one form that the other lacks, both ways.
  const std::multiset<std::string>& json_hits =
      raw_hits.count(*by_path.begin()) != 0 ? by_path : by_name;
  std::vector<std::string> only_raw, only_json;
  std::set_difference(raw_hits.begin(), raw_hits.end(), json_hits.begin(), json_hits.end(),
                      std::back_inserter(only_raw));
  std::set_difference(json_hits.begin(), json_hits.end(), raw_hits.begin(), raw_hits.end(),
                      std::back_inserter(only_json));
  only_raw.resize(std::min<size_t>(only_raw.size(), 5));
  only_json.resize(std::min<size_t>(only_json.size(), 5));
  ADD_FAILURE() << label << ": " << raw_hits.size() << " raw hits, " << json_hits.size()
                << " in JSON; raw only:\n"
                << ::testing::PrintToString(only_raw) << "\nJSON only:\n"
                << ::testing::PrintToString(only_json);
}

TEST(JsonOutput, SameHitsAsTheRawForm) {
  ModesTree fixture;
  RunOptions options;
  options.working_directory = fixture.tree.root();
  ExpectSameHitsAsRaw("walk", {"-s", "needle", "."}, options);
  ExpectSameHitsAsRaw("folded walk", {"-sc", "NEEDLE", "."}, options);
  ExpectSameHitsAsRaw("keys only", {"-sk", "needle", "."}, options);
  ExpectSameHitsAsRaw("hashed file", {"needle", "db"}, options);
}

// A string's occurrences in a line are given as its search finds them one
// after another: never overlapping, but each one right after the last
// counts. The same whether the strings are searched one by one or, being
// many, in one pass.
TEST(JsonOutput, SubmatchesFollowOneAnotherWithoutOverlapping) {
  TempTree tree;
  tree.Create("rep.txt", "aaaa abab aaa\n");
  const auto submatches = [&](int strings) {
    std::string input = "aa\nab\n";
    for (int i = 2; i < strings; ++i) input += "absent" + std::to_string(i) + "\n";
    RunOptions options;
    options.working_directory = tree.root();
    options.input = input + "\n";
    const RunOutput r = RunTrawl({"--json", "-i", "rep.txt"}, options);
    std::vector<std::pair<size_t, size_t>> found;
    for (const std::string& line : Lines(r.out)) {
      const json object = json::parse(line);
      if (object["type"] != "match") continue;
      for (const json& hit : object["data"]["submatches"])
        found.emplace_back(hit["start"], hit["end"]);
    }
    return found;
  };
  const std::vector<std::pair<size_t, size_t>> kExpected = {
      {0, 2}, {2, 4}, {5, 7}, {7, 9}, {10, 12}};
  EXPECT_EQ(submatches(2), kExpected);
  EXPECT_EQ(submatches(40), kExpected);
}

// The same on a tree this project did not write, for strings that hit
// tab-indented lines, UTF-8 and common words.
TEST(JsonOutput, SameHitsAsTheRawFormOnUsrInclude) {
  struct stat info;
  if (stat("/usr/include", &info) != 0 || !S_ISDIR(info.st_mode)) GTEST_SKIP() << "no /usr/include";
  for (const std::string string : {"\tuint32_t", "\xCF\x80", "EPOLLEXCLUSIVE", "define"}) {
    ExpectSameHitsAsRaw(string, {"-s", string, "/usr/include"}, {});
  }
}

}  // namespace
}  // namespace trawl::testing
