// The texts of the output for programs: every byte string comes back
// exactly from the JSON it is written as, read by a JSON library.
#include "trawl/json_text.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/json_schema.h"
#include "values/utf8.h"

namespace trawl {
namespace {

using nlohmann::json;

// Whether bytes are well-formed UTF-8, one sequence at a time.
bool WellFormed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t length = zovix::Utf8SequenceLength(p + i, bytes.size() - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Data(std::string_view bytes) {
  std::string out;
  AppendJsonData(out, bytes);
  return out;
}

TEST(JsonText, EachFormAsWritten) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string written;
  };
  const Case kCases[] = {
      {"empty", "", R"({"text":""})"},
      {"plain", "hello", R"({"text":"hello"})"},
      {"quote and backslash", "a\"b\\c", R"({"text":"a\"b\\c"})"},
      {"named controls", "\n\t\r\b\f", R"({"text":"\n\t\r\b\f"})"},
      {"other controls", std::string("\x00\x01\x1f\x7f", 4),
       R"({"text":"\u0000\u0001\u001f\u007f"})"},
      {"C1 controls", "\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0",
       "{\"text\":\"\\u0080\\u009b\\u009f\xC2\xA0\"}"},
      {"utf-8 kept", "\xCF\x80 \xF0\x9F\x98\x80", "{\"text\":\"\xCF\x80 \xF0\x9F\x98\x80\"}"},
      {"a mark byte", "a\xFE", R"({"bytes":"Yf4="})"},
      {"cut sequence", "\xE2\x82", R"({"bytes":"4oI="})"},
      {"overlong", "\xC0\xAF", R"({"bytes":"wK8="})"},
      {"surrogate", "\xED\xA0\x80", R"({"bytes":"7aCA"})"},
      {"escape before a bad byte", "\"\xFF", R"({"bytes":"Iv8="})"},
      {"long ascii then bad", std::string(20, 'x') + "\xFF",
       R"({"bytes":"eHh4eHh4eHh4eHh4eHh4eHh4eHj/"})"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Data(c.bytes), c.written) << c.name;
    EXPECT_EQ(testing::JsonDataBytes(json::parse(Data(c.bytes))), c.bytes) << c.name;
  }
}

// Whether a written object holds a byte a terminal obeys: a control, DEL or
// a C1 control in UTF-8.
bool HoldsTerminalControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

// Each control byte, and each byte that needs an escape, at every place of
// the eight-byte words the escaping steps over, is escaped and comes back.
TEST(JsonText, EveryByteThatNeedsAnEscapeIsFoundAtEveryPlace) {
  std::string special = "\"\\\x7f";
  for (int b = 0; b < 0x20; ++b) special.push_back(static_cast<char>(b));
  for (const char b : special) {
    for (size_t at = 0; at < 24; ++at) {
      std::string bytes(24, 'x');
      bytes[at] = b;
      const std::string written = Data(bytes);
      json parsed;
      ASSERT_NO_THROW(parsed = json::parse(written)) << written;
      EXPECT_EQ(testing::JsonDataBytes(parsed), bytes) << written;
      EXPECT_FALSE(HoldsTerminalControl(written)) << written;
    }
  }
}

// Random byte strings, many of them mostly ASCII with a few high or
// control bytes at any position (the eight-byte steps of the escaping see
// every alignment), come back exactly.
TEST(JsonText, RandomBytesRoundTrip) {
  std::mt19937 random(20270103);
  const char kAlphabet[] =
      "ab\"\\\n\t\x01\x7f\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFE\xFF\xC0\xC2\x85\x9B";
  for (int i = 0; i < 20000; ++i) {
    std::string bytes(random() % 40, 'x');
    for (char& b : bytes) {
      if (random() % 4 == 0) b = kAlphabet[random() % (sizeof kAlphabet - 1)];
    }
    const std::string written = Data(bytes);
    json parsed;
    ASSERT_NO_THROW(parsed = json::parse(written)) << written;
    ASSERT_EQ(testing::JsonDataBytes(parsed), bytes) << written;
    // Text is used whenever the bytes are UTF-8, and no object drives a
    // terminal.
    EXPECT_EQ(parsed.contains("text"), WellFormed(bytes)) << written;
    EXPECT_FALSE(HoldsTerminalControl(written)) << written;
  }
}

}  // namespace
}  // namespace trawl
