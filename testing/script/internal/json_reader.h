// A JSON reader for fixture files: one pass over the text into a small
// document whose every value knows where it starts in the text, so that a
// refusal found after reading can name the file's place.
//
// It reads the grammar that nlohmann's parser reads (strict JSON, UTF-8
// checked, an optional byte order mark, numbers as signed, unsigned or
// floating point as nlohmann types them, keys of an object in name order with
// the last of equal keys kept). It does not explain syntax errors: on a
// syntax error it says where it stopped, and the caller asks nlohmann's
// parser for the message, so messages stay the ones users know.
//
// A document's strings point into the text, which must outlive it.
//
// Example:
//   JsonDocument doc;
//   if (auto err = doc.Read(text, 0)) { ... *err is where reading stopped ... }
//   JsonValue root = doc.Root();
//   if (root.IsObject() && root.Contains("run")) Use(root["run"]);
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimmeter::script {

class JsonDocument;

// One value of a document; a view, cheap to copy, valid while its document is.
class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

  // An object's member, in key order.
  struct Member;
  class MemberIterator;

  Kind Type() const;
  bool IsNull() const { return Type() == Kind::Null; }
  bool IsBoolean() const { return Type() == Kind::Boolean; }
  bool IsString() const { return Type() == Kind::String; }
  bool IsArray() const { return Type() == Kind::Array; }
  bool IsObject() const { return Type() == Kind::Object; }
  // Signed or unsigned, as nlohmann's is_number_integer.
  bool IsInteger() const { return Type() == Kind::Integer || Type() == Kind::Unsigned; }
  // A non-negative integer (nlohmann reads every one as unsigned).
  bool IsUnsigned() const { return Type() == Kind::Unsigned; }
  bool IsNumber() const { return IsInteger() || Type() == Kind::Float; }

  // Elements of an array, members of an object; 0 for anything else.
  std::size_t Size() const;
  bool Empty() const { return Size() == 0; }
  // Element i of an array (i < Size()).
  JsonValue operator[](std::size_t i) const;
  // The member named key of an object; Contains(key) must hold.
  JsonValue operator[](std::string_view key) const;
  bool Contains(std::string_view key) const;
  MemberIterator begin() const;
  MemberIterator end() const;

  std::string_view String() const;
  bool Boolean() const;
  std::int64_t Integer() const;
  std::uint64_t Unsigned() const;
  // Any number as a double, as nlohmann's get<double>.
  double Number() const;

  // Where the value starts: a byte offset into the text.
  std::size_t Offset() const;
  // The value as nlohmann's dump() writes it, for messages.
  std::string Dump() const;

 private:
  friend class JsonDocument;
  JsonValue(const JsonDocument* doc, std::uint32_t node) : m_Doc(doc), m_Node(node) {}
  const JsonDocument* m_Doc;
  std::uint32_t m_Node;
};

struct JsonValue::Member {
  std::string_view Key;
  std::size_t KeyOffset;  // where the key's string starts
  JsonValue Value;
};

class JsonValue::MemberIterator {
 public:
  Member operator*() const;
  MemberIterator& operator++() {
    ++m_Index;
    return *this;
  }
  bool operator==(const MemberIterator& other) const { return m_Index == other.m_Index; }

 private:
  friend class JsonValue;
  MemberIterator(const JsonDocument* doc, std::uint32_t index) : m_Doc(doc), m_Index(index) {}
  const JsonDocument* m_Doc;
  std::uint32_t m_Index;
};

class JsonDocument {
 public:
  // An object whose members are only checked and whose values are not kept:
  // for each member, its key and where its value starts and ends.
  struct Skipped {
    std::string_view Key;  // into the text, or the document's own copy when it had escapes
    std::size_t Start;
    std::size_t End;
  };

  // Deepest nesting of arrays and objects read; deeper stops reading, so
  // that no file can exhaust the stack.
  static constexpr int kMaxNesting = 1000;

  JsonDocument() = default;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  // Reads the value at offset from of text, with nothing but white space
  // after it when whole; the document then holds that value as Root().
  // Returns nullopt, or the offset where the text stops being JSON (or a
  // number passes double range, or nesting passes kMaxNesting). A member
  // of the root object named skipMembersOf, if an object, keeps no values:
  // its members are listed (see SkippedMembers) and it reads as an empty
  // object.
  std::optional<std::size_t> Read(std::string_view text, std::size_t from, bool whole = true,
                                  std::string_view skipMembersOf = {});

  JsonValue Root() const { return JsonValue(this, 0); }
  // Where the last value read ends (one past its last byte).
  std::size_t End() const { return m_End; }
  // The skipped members as an object holds them: in key order, the last of
  // equal keys kept.
  std::vector<Skipped>& SkippedMembers();
  // The skipped members as the text lists them, equal keys included; valid
  // until SkippedMembers is asked.
  const std::vector<Skipped>& SkippedMembersAsRead() const { return m_Skipped; }

 private:
  friend class JsonValue;
  friend class JsonReader;
  struct Node {
    JsonValue::Kind Type = JsonValue::Kind::Null;
    bool Flag = false;
    std::uint32_t First = 0;  // children: m_Children[First, First + Count)
    std::uint32_t Count = 0;
    std::size_t Offset = 0;
    std::string_view Text;  // a string's value
    union {
      std::int64_t I;
      std::uint64_t U;
      double D;
    };
  };
  struct Child {
    std::string_view Key;  // empty for array elements
    std::size_t KeyOffset;
    std::uint32_t Node;
  };
  void Clear();

  std::vector<Node> m_Nodes;
  std::vector<Child> m_Children;
  std::deque<std::string> m_Unescaped;  // strings that had escapes
  std::vector<Skipped> m_Skipped;
  bool m_SkippedInKeyOrder = true;
  std::vector<Child> m_Stack;  // the reader's, kept between reads
  std::size_t m_End = 0;
};

}  // namespace glimmeter::script
