// Many search strings found in one pass over the text: every occurrence of
// every string, in the order of their first bytes.
//
// Each position of the text is tested against a bit table of the strings'
// first bytes (all of a string of up to 4 bytes, otherwise as many as the
// shortest such string has, up to 8), hashed; only the
// positions that pass look up the strings that begin with those bytes and
// compare them in full. A pass costs about the same for ten strings as for a
// hundred thousand. Where every string has 6 bytes or more, not every
// position is tested: every step-th one is tested against the strings' pieces
// at each offset within step of their starts (a bit table of pieces of 5 to
// 8 bytes), and only where one passes are the step starts it can belong to
// tested as above. Exact bytes, or with a-z taken as A-Z as Needle does.
// Building allocates; a search allocates nothing.
#ifndef ZOVIX_VALUES_STRING_SET_H_
#define ZOVIX_VALUES_STRING_SET_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zovix {

class StringSet {
 public:
  // Told of each occurrence; returns false to end the search.
  class Visitor {
   public:
    virtual ~Visitor() = default;
    virtual bool OnHit(const char* start, uint32_t index) = 0;
  };

  StringSet() = default;
  // strings: views that must outlive the set, unchanged. "" occurs nowhere;
  // under fold a string with a lower-case letter occurs nowhere.
  StringSet(std::vector<std::string_view> strings, bool fold);

  // Every occurrence lying wholly inside [begin, end), by rising start
  // (several strings that start at one place in no set order), until the
  // visitor returns false. Returns false if the visitor ended it.
  bool Search(const char* begin, const char* end, Visitor& visitor) const;

  // Whether any string occurs in text.
  bool ContainsAny(std::string_view text) const;

  size_t size() const { return strings_.size(); }
  std::string_view string(uint32_t index) const { return strings_[index]; }

 private:
  // The strings keyed on their first key_bytes bytes.
  struct KeyClass {
    int key_bytes = 0;
    uint64_t mask = 0;              // the key's bytes of a loaded word
    uint64_t word_mask = 0;         // of the hash to a filter word
    int bucket_shift = 0;           // of the hash to a bucket: 64 - bucket bits
    std::vector<uint64_t> filter;   // two bits set in one word per key
    std::vector<uint32_t> starts;   // per bucket, its first entry; one more at the end
    std::vector<uint32_t> entries;  // string indexes, grouped by hash value
  };

  // Pieces of gram_bytes bytes at offsets 0 .. step - 1 of every string,
  // tested at every step-th position of the text; step 0: every position is
  // tested against the classes instead.
  struct Sampler {
    int gram_bytes = 0;
    size_t step = 0;
    uint64_t mask = 0;
    uint64_t word_mask = 0;
    std::vector<uint64_t> filter;
  };

  void Build(KeyClass& k, const std::vector<uint32_t>& members);
  void BuildSampler(const std::vector<uint32_t>& members, size_t shortest);
  template <bool kFold>
  bool SearchStarts(const char* from, const char* to, const char* end, Visitor& visitor) const;
  template <bool kFold>
  bool SearchSampled(const char* begin, const char* end, Visitor& visitor) const;
  template <bool kFold>
  bool Verify(const KeyClass& c, uint64_t key, uint64_t hash, const char* p, size_t room,
              Visitor& visitor) const;
  template <bool kFold>
  bool Test(const KeyClass& c, uint64_t word, const char* p, size_t room, Visitor& visitor) const;
  template <bool kFold, int kClasses>
  bool SearchWholeOf(const char*& p, const char* stop, const char* end, Visitor& visitor) const;
  template <bool kFold>
  bool SearchWholeAnyCount(const char*& p, const char* stop, const char* end,
                           Visitor& visitor) const;
  template <bool kFold>
  bool SearchWholeBmi2(const char*& p, const char* stop, const char* end, Visitor& visitor) const;
  template <bool kFold>
  bool SearchWhole(const char*& p, const char* stop, const char* end, Visitor& visitor) const;
  template <bool kFold>
  bool SearchIn(const char* begin, const char* end, Visitor& visitor) const;

  std::vector<std::string_view> strings_;
  bool fold_ = false;
  std::vector<KeyClass> classes_;  // longest key first
  Sampler sampler_;
};

}  // namespace zovix

#endif  // ZOVIX_VALUES_STRING_SET_H_
