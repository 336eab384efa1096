/*
 * Parses JSON text by recursive descent into flat arrays of nodes and children, and gives read
 * access through small values that hold a document and a node index. Read clears the document,
 * runs a JsonReader over the text and turns a thrown Stop into the offset it returns, leaving the
 * document empty. Each container's children lie together in m_Children, an object's sorted by key
 * so that lookups are binary searches. The object under one chosen top-level key can be checked
 * without building its values; its keys and value ranges go to m_Skipped, which SkippedMembers
 * sorts on first use. Dump rebuilds a subtree as nlohmann json.
 */
#include "testing/script/internal/json_reader.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <utility>

#include <nlohmann/json.hpp>

namespace glimmeter::script {

namespace {

// Where reading stopped; caught at the top.
struct Stop {
  std::size_t At;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes that stand for themselves in a string: ASCII but controls, '"' and '\\'.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// strtod in the "C" locale: what nlohmann's lexer gets whatever the locale.
double ParseDouble(const char* first, const char* last) {
  double d = 0;
  auto [end, ec] = std::from_chars(first, last, d);
  if (ec == std::errc() && end == last) return d;
  // Out of range either way: overflow is infinite, underflow as strtod rounds it.
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  // The copy gives strtod_l the terminating NUL that a token inside the text lacks. 1e-400 comes
  // back as 0 and is accepted, 1e400 as infinity, which Number refuses.
  const std::string token(first, last);
  return strtod_l(token.c_str(), nullptr, c);
}

// Members in key order, the last of equal keys kept (as std::map::operator[]
// assignment does); last moves to the new end. Objects of a fixture have few
// members: those are sorted in place, without the buffer of a stable sort.
template <typename It, typename Key>
void SortLastWins(It first, It& last, Key key) {
  if (first == last) return;
  if (last - first <= 16) {
    for (It i = first + 1; i != last; ++i) {
      auto item = std::move(*i);
      It j = i;
      for (; j != first && key(item) < key(*(j - 1)); --j) *j = std::move(*(j - 1));
      *j = std::move(item);
    }
  } else {
    std::stable_sort(first, last, [&](const auto& a, const auto& b) { return key(a) < key(b); });
  }
  // Equal keys are now neighbours in their order of arrival, so an element followed by its equal
  // is dropped: b1, a, b2 sorts to a, b1, b2 and packs to a, b2. What lies between the new last
  // and the old end is left for the caller to cut off.
  It out = first;
  for (It it = first; it != last; ++it) {
    It next = it + 1;
    if (next != last && key(*next) == key(*it)) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  last = out;
}

}  // namespace

// Reads one text from m_Pos onwards and fills the document as it goes. With build false the same
// grammar and range checks run but no node is made. A failure at any depth throws Stop, which Read
// catches.
class JsonReader {
 public:
  JsonReader(JsonDocument& doc, std::string_view text, std::string_view skipMembersOf = {})
      : m_Doc(doc), m_Text(text), m_SkipKey(skipMembersOf) {}

  // Returns the offset just past the value, before any white space that follows. With whole false
  // nothing after the value is looked at, so other text may follow it.
  std::size_t ReadWhole(std::size_t from, bool whole) {
    m_Pos = from;
    if (from == 0 && !m_Text.empty() && static_cast<unsigned char>(m_Text[0]) == 0xEF) {
      if (m_Text.substr(0, 3) != "\xEF\xBB\xBF") throw Stop{0};
      m_Pos = 3;
    }
    SkipSpace();
    Value(true, 0);
    const std::size_t end = m_Pos;
    if (whole) {
      SkipSpace();
      // A NUL byte ends the input for nlohmann as the end of the text does.
      if (m_Pos != m_Text.size() && m_Text[m_Pos] != '\0') throw Stop{m_Pos};
    }
    return end;
  }

 private:
  using Kind = JsonValue::Kind;

  void SkipSpace() {
    while (m_Pos < m_Text.size() && IsSpace(m_Text[m_Pos])) ++m_Pos;
  }

  char Peek() const { return m_Pos < m_Text.size() ? m_Text[m_Pos] : '\0'; }

  void Expect(char c) {
    if (Peek() != c || m_Pos >= m_Text.size()) throw Stop{m_Pos};
    ++m_Pos;
  }

  // Hands out an index, since a reference into m_Nodes may not outlive the next append. A
  // container takes its node before its children do, so the root is node 0.
  std::uint32_t NewNode(Kind type, std::size_t offset) {
    JsonDocument::Node n;
    n.Type = type;
    n.Offset = offset;
    n.U = 0;
    m_Doc.m_Nodes.push_back(n);
    return static_cast<std::uint32_t>(m_Doc.m_Nodes.size() - 1);
  }

  // One value at m_Pos (white space before it skipped). Returns its node when
  // building, else 0.
  std::uint32_t Value(bool build, int depth) {
    const std::size_t start = m_Pos;
    switch (Peek()) {
      case '{':
        return Object(build, depth);
      case '[':
        return Array(build, depth);
      case '"': {
        std::string_view s = String(build);
        if (!build) return 0;
        const std::uint32_t n = NewNode(Kind::String, start);
        m_Doc.m_Nodes[n].Text = s;
        return n;
      }
      case 't':
        return Literal("true", Kind::Boolean, true, build);
      case 'f':
        return Literal("false", Kind::Boolean, false, build);
      case 'n':
        return Literal("null", Kind::Null, false, build);
      default:
        return Number(build);
    }
  }

  std::uint32_t Literal(std::string_view word, Kind type, bool flag, bool build) {
    const std::size_t start = m_Pos;
    for (char c : word) {
      if (Peek() != c || m_Pos >= m_Text.size()) throw Stop{m_Pos};
      ++m_Pos;
    }
    if (!build) return 0;
    const std::uint32_t n = NewNode(type, start);
    m_Doc.m_Nodes[n].Flag = flag;
    return n;
  }

  bool Digit() const { return Peek() >= '0' && Peek() <= '9' && m_Pos < m_Text.size(); }

  std::uint32_t Number(bool build) {
    const std::size_t start = m_Pos;
    bool negative = false;
    if (Peek() == '-') {
      negative = true;
      ++m_Pos;
    }
    if (!Digit()) throw Stop{m_Pos};
    // A leading zero ends the integer part: of 012 only the 0 is taken, and the caller then stops
    // at the 1 where it wants a separator or the end.
    if (Peek() == '0') {
      ++m_Pos;
    } else {
      while (Digit()) ++m_Pos;
    }
    bool integer = true;
    if (Peek() == '.' && m_Pos < m_Text.size()) {
      integer = false;
      ++m_Pos;
      if (!Digit()) throw Stop{m_Pos};
      while (Digit()) ++m_Pos;
    }
    if ((Peek() == 'e' || Peek() == 'E') && m_Pos < m_Text.size()) {
      integer = false;
      ++m_Pos;
      if ((Peek() == '+' || Peek() == '-') && m_Pos < m_Text.size()) ++m_Pos;
      if (!Digit()) throw Stop{m_Pos};
      while (Digit()) ++m_Pos;
    }
    const char* first = m_Text.data() + start;
    const char* last = m_Text.data() + m_Pos;
    if (integer) {
      // As strtoull and strtoll would take it: signed when negative.
      std::uint64_t magnitude = 0;
      bool fits = true;
      for (const char* p = first + (negative ? 1 : 0); p != last; ++p) {
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        // Tests before multiplying, as the product could wrap. With 1844674407370955161 read so
        // far, a 5 gives the largest 64-bit value and fits, while a 6 makes the bound
        // 1844674407370955160 and ends the loop.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          fits = false;
          break;
        }
        magnitude = magnitude * 10 + digit;
      }
      // A negative number may reach 2^63 in magnitude: -9223372036854775808 stays an integer,
      // -9223372036854775809 falls through and becomes a Float, as does a positive one above
      // 18446744073709551615.
      const std::uint64_t limit = std::uint64_t{1} << 63;
      if (fits && (!negative || magnitude <= limit)) {
        if (!build) return 0;
        const std::uint32_t n = NewNode(negative ? Kind::Integer : Kind::Unsigned, start);
        // 2^63 has no positive int64 counterpart to negate, so the minimum is given directly.
        if (negative)
          m_Doc.m_Nodes[n].I = magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
        else
          m_Doc.m_Nodes[n].U = magnitude;
        return n;
      }
    }
    const double d = ParseDouble(first, last);
    // Comes before the build test, so a number too large for a double also stops the read inside a
    // skipped member.
    if (!std::isfinite(d)) throw Stop{start};
    if (!build) return 0;
    const std::uint32_t n = NewNode(Kind::Float, start);
    m_Doc.m_Nodes[n].D = d;
    return n;
  }

  static bool InRange(unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

  // Reads exactly four hex digits, in either case, and leaves m_Pos after them. A bad digit stops
  // at itself, hence the step back by one after m_Pos has moved.
  unsigned Hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      if (m_Pos >= m_Text.size()) throw Stop{m_Pos};
      const char c = m_Text[m_Pos++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else throw Stop{m_Pos - 1};
    }
    return v;
  }

  static void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A string at m_Pos; its value points into the text unless it has escapes.
  std::string_view String(bool build) {
    Expect('"');
    const std::size_t begin = m_Pos;
    std::string* unescaped = nullptr;
    std::size_t plainFrom = begin;  // start of the run not yet copied into unescaped
    // Copies the plain run before an escape, making the buffer on first use. For a\nb the escape
    // flushes "a" and appends a newline, then the closing quote flushes "b".
    auto flush = [&](std::size_t upTo) {
      if (!unescaped) {
        m_Doc.m_Unescaped.emplace_back();
        unescaped = &m_Doc.m_Unescaped.back();
      }
      unescaped->append(m_Text.substr(plainFrom, upTo - plainFrom));
    };
    for (;;) {
      if (m_Pos >= m_Text.size()) throw Stop{m_Pos};
      const auto c = static_cast<unsigned char>(m_Text[m_Pos]);
      if (c == '"') {
        const std::size_t end = m_Pos++;
        if (!build) return {};
        // Without escapes nothing is copied: the view lies in the caller's text and is valid only
        // as long as that text is.
        if (!unescaped) return m_Text.substr(begin, end - begin);
        flush(end);
        return *unescaped;
      }
      if (c < 0x20) throw Stop{m_Pos};
      if (c == '\\') {
        if (build) flush(m_Pos);
        ++m_Pos;
        if (m_Pos >= m_Text.size()) throw Stop{m_Pos};
        const char e = m_Text[m_Pos++];
        unsigned cp = 0;
        switch (e) {
          case '"': cp = '"'; break;
          case '\\': cp = '\\'; break;
          case '/': cp = '/'; break;
          case 'b': cp = '\b'; break;
          case 'f': cp = '\f'; break;
          case 'n': cp = '\n'; break;
          case 'r': cp = '\r'; break;
          case 't': cp = '\t'; break;
          case 'u': {
            cp = Hex4();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (m_Text.substr(m_Pos, 2) != "\\u") throw Stop{m_Pos};
              m_Pos += 2;
              const unsigned low = Hex4();
              if (low < 0xDC00 || low > 0xDFFF) throw Stop{m_Pos - 1};
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              throw Stop{m_Pos - 1};
            }
            break;
          }
          default:
            throw Stop{m_Pos - 1};
        }
        if (build) AppendUtf8(*unescaped, cp);
        plainFrom = m_Pos;
        continue;
      }
      if (c < 0x80) {
        ++m_Pos;
        // The common case: a run of plain characters.
        while (m_Pos < m_Text.size() && kPlain[static_cast<unsigned char>(m_Text[m_Pos])]) ++m_Pos;
        continue;
      }
      // UTF-8 as RFC 3629 allows it, as nlohmann checks it.
      auto at = [&](std::size_t k) -> unsigned char {
        // Past the end this gives 0, which lies in no range tested below, so a sequence cut short
        // by the end of the text fails like a malformed one.
        return m_Pos + k < m_Text.size() ? static_cast<unsigned char>(m_Text[m_Pos + k]) : 0;
      };
      std::size_t length = 0;
      // The narrower second-byte ranges matter: after E0 and F0 they shut out overlong forms,
      // after ED the surrogates, after F4 what lies above U+10FFFF. A lead byte that no branch
      // takes, such as C0 or a stray 80, leaves length at 0.
      if (InRange(c, 0xC2, 0xDF)) length = InRange(at(1), 0x80, 0xBF) ? 2 : 0;
      else if (c == 0xE0) length = InRange(at(1), 0xA0, 0xBF) && InRange(at(2), 0x80, 0xBF) ? 3 : 0;
      else if (InRange(c, 0xE1, 0xEC) || c == 0xEE || c == 0xEF)
        length = InRange(at(1), 0x80, 0xBF) && InRange(at(2), 0x80, 0xBF) ? 3 : 0;
      else if (c == 0xED) length = InRange(at(1), 0x80, 0x9F) && InRange(at(2), 0x80, 0xBF) ? 3 : 0;
      else if (c == 0xF0)
        length = InRange(at(1), 0x90, 0xBF) && InRange(at(2), 0x80, 0xBF) && InRange(at(3), 0x80, 0xBF) ? 4 : 0;
      else if (InRange(c, 0xF1, 0xF3))
        length = InRange(at(1), 0x80, 0xBF) && InRange(at(2), 0x80, 0xBF) && InRange(at(3), 0x80, 0xBF) ? 4 : 0;
      else if (c == 0xF4)
        length = InRange(at(1), 0x80, 0x8F) && InRange(at(2), 0x80, 0xBF) && InRange(at(3), 0x80, 0xBF) ? 4 : 0;
      if (length == 0) throw Stop{m_Pos};
      m_Pos += length;
    }
  }

  // The elements of an array or the members of an object at m_Pos up to
  // close, each read by element() between the separators.
  template <typename F>
  void Elements(char close, F element) {
    ++m_Pos;
    SkipSpace();
    if (Peek() == close && m_Pos < m_Text.size()) {
      ++m_Pos;
      return;
    }
    for (;;) {
      SkipSpace();
      element();
      SkipSpace();
      if (Peek() == ',' && m_Pos < m_Text.size()) {
        // After a comma another element must come: in [1,] the ] reaches Number and stops the
        // read, in an object Key refuses the }.
        ++m_Pos;
        continue;
      }
      Expect(close);
      return;
    }
  }

  // A member's key and its colon.
  std::string_view Key(bool build) {
    if (Peek() != '"') throw Stop{m_Pos};
    const std::string_view key = String(build);
    SkipSpace();
    Expect(':');
    SkipSpace();
    return key;
  }

  std::uint32_t Array(bool build, int depth) {
    const std::size_t start = m_Pos;
    // Value, Array and Object call each other, so this check bounds the call stack. The outermost
    // container has depth 0.
    if (depth >= JsonDocument::kMaxNesting) throw Stop{start};
    const std::uint32_t node = build ? NewNode(Kind::Array, start) : 0;
    // m_Stack also holds the children of the containers around this one; those from mark on are
    // its own.
    const std::size_t mark = m_Stack.size();
    Elements(']', [&] {
      const std::uint32_t child = Value(build, depth + 1);
      if (build) m_Stack.push_back({{}, 0, child});
    });
    if (build) Close(node, mark, false);
    return node;
  }

  std::uint32_t Object(bool build, int depth) {
    const std::size_t start = m_Pos;
    if (depth >= JsonDocument::kMaxNesting) throw Stop{start};
    const std::uint32_t node = build ? NewNode(Kind::Object, start) : 0;
    const std::size_t mark = m_Stack.size();
    Elements('}', [&] {
      const std::size_t keyAt = m_Pos;
      const std::string_view key = Key(build || depth == 0);
      std::uint32_t child;
      if (depth == 0 && !m_SkipKey.empty() && key == m_SkipKey && Peek() == '{') {
        // The node keeps the object's place in the tree but gets no children; its members go to
        // m_Skipped.
        child = build ? NewNode(Kind::Object, m_Pos) : 0;
        SkipMembers();
      } else {
        child = Value(build, depth + 1);
      }
      if (build) m_Stack.push_back({key, keyAt, child});
    });
    if (build) Close(node, mark, true);
    return node;
  }

  // The members of the object at m_Pos, checked, their values not kept.
  void SkipMembers() {
    std::vector<JsonDocument::Skipped>& out = m_Doc.m_Skipped;
    out.clear();  // equal keys: the last object counts
    m_Doc.m_SkippedInKeyOrder = false;
    Elements('}', [&] {
      const std::string_view key = Key(true);
      const std::size_t start = m_Pos;
      // Depth 2 is what these values would have if built, the outer object being at 0 and this one
      // at 1, so the nesting limit counts alike.
      Value(false, 2);
      out.push_back({key, start, m_Pos});
    });
  }

  // Moves a container's children from the stack into the document.
  void Close(std::uint32_t node, std::size_t mark, bool object) {
    auto first = m_Stack.begin() + static_cast<std::ptrdiff_t>(mark);
    auto last = m_Stack.end();
    if (object)
      SortLastWins(first, last, [](const JsonDocument::Child& c) { return c.Key; });
    // Inner containers close first, so their children are already in m_Children. For [1,[2,3]] the
    // nodes are 0 to 4 in text order; node 2 closes with First 0 and Count 2, then node 0 with
    // First 2 and Count 2, and m_Children holds 3, 4, 1, 2.
    JsonDocument::Node& n = m_Doc.m_Nodes[node];
    n.First = static_cast<std::uint32_t>(m_Doc.m_Children.size());
    n.Count = static_cast<std::uint32_t>(last - first);
    m_Doc.m_Children.insert(m_Doc.m_Children.end(), first, last);
    m_Stack.resize(mark);
  }

  friend class JsonDocument;
  JsonDocument& m_Doc;
  std::string_view m_Text;
  std::string_view m_SkipKey;
  std::size_t m_Pos = 0;
  std::vector<JsonDocument::Child> m_Stack;
};

// Values refer to nodes by index, so those taken from an earlier read mean nothing after this. An
// empty list counts as sorted, which spares SkippedMembers the work.
void JsonDocument::Clear() {
  m_Nodes.clear();
  m_Children.clear();
  m_Unescaped.clear();
  m_Skipped.clear();
  m_SkippedInKeyOrder = true;
  m_End = 0;
}

std::vector<JsonDocument::Skipped>& JsonDocument::SkippedMembers() {
  if (m_SkippedInKeyOrder) return m_Skipped;
  m_SkippedInKeyOrder = true;
  // In key order, the last of equal keys kept. What is sorted is each key's
  // first eight bytes with its place, so that most comparisons stay in the
  // sorted array; only keys that share those bytes are looked at.
  const std::vector<Skipped>& out = m_Skipped;
  struct Order {
    std::uint64_t Prefix;  // the first bytes, big-endian, so that integers compare as the bytes do
    std::uint32_t Place;
  };
  std::vector<Order> order(out.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    std::uint64_t prefix = 0;
    const std::string_view key = out[i].Key;
    // Short keys are filled with zero bytes, so "a" and an a followed by a NUL byte share a
    // prefix; the full comparison then tells them apart.
    for (std::size_t b = 0; b < 8; ++b)
      prefix = prefix << 8 | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
    order[i] = {prefix, i};
  }
  std::sort(order.begin(), order.end(), [&](const Order& a, const Order& b) {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    const int c = out[a.Place].Key.compare(out[b.Place].Key);
    // The place breaks ties between equal keys, since std::sort does not keep their order; the
    // last in the text thus comes last and is the one kept below.
    return c != 0 ? c < 0 : a.Place < b.Place;
  });
  std::vector<Skipped> sorted;
  sorted.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Skipped& member = out[order[i].Place];
    if (i + 1 < order.size() && order[i + 1].Prefix == order[i].Prefix && out[order[i + 1].Place].Key == member.Key)
      continue;
    sorted.push_back(member);
  }
  m_Skipped = std::move(sorted);
  return m_Skipped;
}

// An empty result means success. Offset 0 is a failure like any other, so callers test whether
// there is a value, not the number.
std::optional<std::size_t> JsonDocument::Read(std::string_view text, std::size_t from, bool whole,
                                              std::string_view skipMembersOf) {
  Clear();
  JsonReader reader(*this, text, skipMembersOf);
  // The stack of a document read before, kept for its capacity: a loader
  // reads many small parts into one document.
  std::swap(reader.m_Stack, m_Stack);
  std::optional<std::size_t> stopped;
  try {
    m_End = reader.ReadWhole(from, whole);
  } catch (const Stop& s) {
    Clear();
    stopped = s.At;
  }
  reader.m_Stack.clear();
  std::swap(reader.m_Stack, m_Stack);
  return stopped;
}

JsonValue::Kind JsonValue::Type() const { return m_Doc->m_Nodes[m_Node].Type; }

std::size_t JsonValue::Size() const {
  const auto& n = m_Doc->m_Nodes[m_Node];
  return n.Type == Kind::Array || n.Type == Kind::Object ? n.Count : 0;
}

// The index and the kind are the caller's to check, as the assert is gone in a build with NDEBUG.
JsonValue JsonValue::operator[](std::size_t i) const {
  const auto& n = m_Doc->m_Nodes[m_Node];
  assert(n.Type == Kind::Array && i < n.Count);
  return JsonValue(m_Doc, m_Doc->m_Children[n.First + i].Node);
}

namespace {

// The member named key among a sorted range of children, or last.
template <typename It>
It FindKey(It first, It last, std::string_view key) {
  // Depends on Close having sorted the members by the same key comparison.
  auto it = std::lower_bound(first, last, key, [](const auto& c, std::string_view k) { return c.Key < k; });
  return it != last && it->Key == key ? it : last;
}

}  // namespace

// False too for a value that is no object, so it can be asked before operator[], which needs the
// key to be there.
bool JsonValue::Contains(std::string_view key) const {
  const auto& n = m_Doc->m_Nodes[m_Node];
  if (n.Type != Kind::Object) return false;
  auto first = m_Doc->m_Children.begin() + n.First;
  auto last = first + n.Count;
  return FindKey(first, last, key) != last;
}

JsonValue JsonValue::operator[](std::string_view key) const {
  const auto& n = m_Doc->m_Nodes[m_Node];
  assert(n.Type == Kind::Object);
  auto first = m_Doc->m_Children.begin() + n.First;
  auto last = first + n.Count;
  auto it = FindKey(first, last, key);
  assert(it != last);
  return JsonValue(m_Doc, it->Node);
}

// For anything but an object both ends are index 0, so a loop runs zero times; the elements of an
// array are reached by Size and index instead.
JsonValue::MemberIterator JsonValue::begin() const {
  const auto& n = m_Doc->m_Nodes[m_Node];
  return MemberIterator(m_Doc, n.Type == Kind::Object ? n.First : 0);
}

JsonValue::MemberIterator JsonValue::end() const {
  const auto& n = m_Doc->m_Nodes[m_Node];
  return MemberIterator(m_Doc, n.Type == Kind::Object ? n.First + n.Count : 0);
}

JsonValue::Member JsonValue::MemberIterator::operator*() const {
  const JsonDocument::Child& c = m_Doc->m_Children[m_Index];
  return Member{c.Key, c.KeyOffset, JsonValue(m_Doc, c.Node)};
}

std::string_view JsonValue::String() const { return m_Doc->m_Nodes[m_Node].Text; }
bool JsonValue::Boolean() const { return m_Doc->m_Nodes[m_Node].Flag; }
// No range check is made: an Unsigned 18446744073709551615 comes back as -1 here, and Unsigned()
// turns -1 into that number. Type() tells which of the two was read.
std::int64_t JsonValue::Integer() const {
  const auto& n = m_Doc->m_Nodes[m_Node];
  return n.Type == Kind::Unsigned ? static_cast<std::int64_t>(n.U) : n.I;
}
std::uint64_t JsonValue::Unsigned() const {
  const auto& n = m_Doc->m_Nodes[m_Node];
  return n.Type == Kind::Integer ? static_cast<std::uint64_t>(n.I) : n.U;
}
// Integers beyond 2^53 may be rounded: 9007199254740993 gives 9007199254740992.
double JsonValue::Number() const {
  const auto& n = m_Doc->m_Nodes[m_Node];
  switch (n.Type) {
    case Kind::Integer: return static_cast<double>(n.I);
    case Kind::Unsigned: return static_cast<double>(n.U);
    default: return n.D;
  }
}

std::size_t JsonValue::Offset() const { return m_Doc->m_Nodes[m_Node].Offset; }

namespace {

nlohmann::json ToJson(const JsonValue& v) {
  switch (v.Type()) {
    case JsonValue::Kind::Null: return nullptr;
    case JsonValue::Kind::Boolean: return v.Boolean();
    case JsonValue::Kind::Integer: return v.Integer();
    case JsonValue::Kind::Unsigned: return v.Unsigned();
    case JsonValue::Kind::Float: return v.Number();
    case JsonValue::Kind::String: return std::string(v.String());
    case JsonValue::Kind::Array: {
      // Starts as an array, not as the default null, so that one without elements dumps as []; the
      // object below does the same for {}.
      nlohmann::json a = nlohmann::json::array();
      for (std::size_t i = 0; i < v.Size(); ++i) a.push_back(ToJson(v[i]));
      return a;
    }
    case JsonValue::Kind::Object: {
      nlohmann::json o = nlohmann::json::object();
      for (const JsonValue::Member& m : v) o[std::string(m.Key)] = ToJson(m.Value);
      return o;
    }
  }
  return nullptr;
}

}  // namespace

std::string JsonValue::Dump() const {
  return ToJson(*this).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace glimmeter::script
