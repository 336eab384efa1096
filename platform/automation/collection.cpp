/*
 * Implements an ordered collection with 1-based positions and optional unique text keys. Elements
 * lie in a ring buffer, so an insertion or removal moves only the shorter side. The key map stores
 * an ordinal for each key, and an element's index is its ordinal minus m_FirstOrdinal; when the
 * front side moves, shifting that base spares the back side from renumbering. Each element with a
 * key also points at its map entry, so InsertAt and EraseAt, which carry out every change, must
 * keep ring, map and base in step. Enumerators work on a copy of the values.
 */
#include "platform/automation/collection.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/automation/check.h"
#include "platform/automation/error.h"
#include "platform/automation/names.h"
#include "platform/automation/type_desc.h"

namespace glimmeter::automation {

namespace {

constexpr Guid kLibId = Guid::FromString("B8E7A336-5CEA-4161-906D-1A474A5917B7");
constexpr Guid kIidCollection = Guid::FromString("235847DE-334D-47E5-BC00-24F8685B94C1");
constexpr Guid kClsidCollection = Guid::FromString("AE81C197-AA24-4445-A3E0-110677D28295");

constexpr const char* kSource = "Collection";

// Out of line: a lookup's frame then holds no texts for its failure.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseOutOfRange() { Raise(kErrSubscriptOutOfRange, kSource); }

[[noreturn]] void RaiseKeyNotPresent() {
  Raise(kErrInvalidProcedureCall, kSource,
        "Invalid procedure call or argument: no element of this collection has that key");
}

const std::shared_ptr<const TypeLibrary>& Library() {
  // Built on first use from Members() and not from Class(), which itself needs this library and
  // would enter the initialization again.
  static const auto library = [] {
    TypeLibraryBuilder b("GlimmeterAutomation", kLibId);
    b.Class("Collection", kIidCollection, kClsidCollection, Collection::Members());
    return b.Build();
  }();
  return library;
}

// An enumerator over a fixed list of values, shared with its clones.
class SnapshotEnum final : public RefCounted<EnumVariant> {
 public:
  // The start index lets Clone continue from the place its original has reached.
  static ComPtr<EnumVariant> Create(std::shared_ptr<const std::vector<Variant>> values, std::size_t next) {
    return ComPtr<EnumVariant>::Adopt(new SnapshotEnum(std::move(values), next));
  }

  HResult Next(std::span<Variant> out, std::uint32_t* fetched) noexcept override {
    // Without a count to report, only one value at a time can be asked for.
    if (!fetched && out.size() != 1) return E_POINTER;
    std::uint32_t n = 0;
    try {
      // Both counters advance only after a value is copied. With two values left and room for
      // three, this writes two, reports 2 and answers S_FALSE.
      for (; n < out.size() && m_Next < m_Values->size(); ++n, ++m_Next) out[n] = (*m_Values)[m_Next];
    } catch (...) {
      // Undoes the partial batch: the values already written are cleared and the position steps
      // back, so the caller receives none and can ask again without losing any.
      for (std::uint32_t i = 0; i < n; ++i) out[i].Clear();
      m_Next -= n;
      if (fetched) *fetched = 0;
      return E_OUTOFMEMORY;
    }
    if (fetched) *fetched = n;
    return n == out.size() ? S_OK : S_FALSE;
  }
  HResult Skip(std::uint32_t count) noexcept override {
    // m_Next never passes the end, so the subtraction cannot wrap. Skipping 5 with 3 left stops at
    // the end and answers S_FALSE.
    const std::size_t left = m_Values->size() - m_Next;
    if (count > left) {
      m_Next = m_Values->size();
      return S_FALSE;
    }
    m_Next += count;
    return S_OK;
  }
  HResult Reset() noexcept override {
    m_Next = 0;
    return S_OK;
  }
  HResult Clone(EnumVariant** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The clone shares the list and copies only the position. Detach hands its one reference to
    // the caller.
    try {
      *out = Create(m_Values, m_Next).Detach();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  SnapshotEnum(std::shared_ptr<const std::vector<Variant>> values, std::size_t next)
      : m_Values(std::move(values)), m_Next(next) {}

  std::shared_ptr<const std::vector<Variant>> m_Values;
  std::size_t m_Next;
};

}  // namespace

// ---- keys --------------------------------------------------------------------

std::size_t Collection::KeyHash::operator()(std::string_view s) const noexcept {
  // Must follow the same rule as KeyEqual. If "A" and "a" compared equal but hashed differently, a
  // lookup could miss a key that is present.
  if (IgnoreCase) return IgnoreCaseHash{}(s);
  return std::hash<std::string_view>{}(s);
}

bool Collection::KeyEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  return IgnoreCase ? EqualsIgnoreCase(a, b) : a == b;
}

// ---- the automation class ----------------------------------------------------

std::span<const Member<Collection>> Collection::Members() {
  static const Member<Collection> table[] = {
      {.Name = "Item", .Id = DISPID_VALUE, .Kind = InvokeKind::PropertyGet,
       .Params = {{.Name = "Index", .Type = VT_VARIANT}}, .Result = VT_VARIANT,
       .Help = "The element at a position or under a key",
       // Most collections that are walked hold objects.
       .Fn = [](Collection& self, CallArgs& a) { return Variant::CopyObjectFirst(self.Item(a[0])); }},
      {.Name = "Add", .Id = DispId{1}, .Kind = InvokeKind::Func,
       .Params = {{.Name = "Item", .Type = VT_VARIANT},
                  {.Name = "Key", .Type = VT_VARIANT, .Optional = true},
                  {.Name = "Before", .Type = VT_VARIANT, .Optional = true},
                  {.Name = "After", .Type = VT_VARIANT, .Optional = true}},
       .Help = "Adds an element, at the end unless Before or After names a place",
       .Fn = [](Collection& self, CallArgs& a) {
         // Arguments the caller left out are recognised in Add by IsMissing.
         self.Add(a[0], a[1], a[2], a[3]);
         return Variant();
       }},
      {.Name = "Count", .Id = DispId{2}, .Kind = InvokeKind::PropertyGet, .Result = VT_I4,
       .Help = "The number of elements", .Fn = [](Collection& self, CallArgs&) { return Variant(self.Count()); }},
      {.Name = "Remove", .Id = DispId{3}, .Kind = InvokeKind::Func, .Params = {{.Name = "Index", .Type = VT_VARIANT}},
       .Help = "Removes the element at a position or under a key",
       .Fn = [](Collection& self, CallArgs& a) {
         self.Remove(a[0]);
         return Variant();
       }},
      {.Name = "_NewEnum", .Id = DISPID_NEWENUM, .Kind = InvokeKind::PropertyGet, .Result = VT_UNKNOWN,
       .Flags = FUNCFLAG_FRESTRICTED | FUNCFLAG_FHIDDEN,
       .Fn = [](Collection& self, CallArgs&) { return Variant::FromUnknown(self.NewEnum().Get()); }},
  };
  return table;
}

const DispatchClass& Collection::Class() {
  static const DispatchClass cls(Library()->Find("_Collection"), Library()->Find("Collection"), Members());
  return cls;
}

ComPtr<Collection> Collection::Create(KeyCompare keys) {
  return ComPtr<Collection>::Adopt(new Collection(keys));
}

Collection::Collection(KeyCompare keys)
    : DispatchObjectOf(Class()),
      m_Keys(0, KeyHash{keys == KeyCompare::IgnoreCase}, KeyEqual{keys == KeyCompare::IgnoreCase}) {}

// EraseAt(0) moves no other element, so emptying the collection this way does not shift the rest
// each time.
Collection::~Collection() {
  // Front to back, each element released with the collection consistent.
  while (!m_Elements.empty()) EraseAt(0);
}

// ---- lookup ------------------------------------------------------------------

std::int32_t Collection::Count() const noexcept { return static_cast<std::int32_t>(m_Elements.size()); }

[[gnu::always_inline]] inline std::size_t Collection::IndexOfPosition(std::int32_t position) const {
  // With three elements, 1 gives index 0 and 3 gives index 2, while 0, -1 and 4 raise.
  if (position < 1 || static_cast<std::size_t>(position) > m_Elements.size())
    RaiseOutOfRange();
  return static_cast<std::size_t>(position) - 1;
}

std::size_t Collection::IndexOfKey(std::string_view key) const {
  auto it = m_Keys.find(key);
  if (it == m_Keys.end()) RaiseKeyNotPresent();
  // With m_FirstOrdinal at -1, a key whose ordinal is 1 belongs to the element at index 2.
  return static_cast<std::size_t>(it->second - m_FirstOrdinal);
}

std::size_t Collection::IndexOf(const Variant& indexOrKey) const {
  const VarType vt = indexOrKey.TypeCode();
  // Text is always a key, even when it looks like a number: "2" does not mean position 2.
  if (vt == VT_BSTR) return IndexOfKey(indexOrKey.Bstr());
  if (vt == VT_I4) return IndexOfPosition(indexOrKey.Target().I4());
  if (!IsNumberType(vt)) Raise(kErrTypeMismatch, kSource);
  // Any number names a position; one that no element can have is out of
  // range rather than an overflow.
  const double position = std::nearbyint(indexOrKey.ToDouble());  // half to even
  // Halves go to the even neighbour, so 2.5 names position 2 and 3.5 names position 4. Writing the
  // test as a negation also refuses NaN, for which both comparisons are false.
  if (!(position >= 1.0 && position <= static_cast<double>(m_Elements.size())))
    RaiseOutOfRange();
  return static_cast<std::size_t>(position) - 1;
}

const Variant& Collection::ItemAt(std::int32_t position) const {
  // The reference points into the ring, so it holds only until the collection next changes; a
  // caller that goes on to add or remove needs a copy.
  return m_Elements[IndexOfPosition(position)].Value;
}

const Variant& Collection::Item(std::string_view key) const { return m_Elements[IndexOfKey(key)].Value; }

const Variant& Collection::Item(const Variant& indexOrKey) const {
  // A walk's Item(i): a Long position, checked here without a call.
  if (indexOrKey.Type() == VT_I4) return m_Elements[IndexOfPosition(indexOrKey.I4())].Value;
  return m_Elements[IndexOf(indexOrKey)].Value;
}

bool Collection::HasKey(std::string_view key) const { return m_Keys.find(key) != m_Keys.end(); }

// ---- changes -----------------------------------------------------------------

void Collection::Add(const Variant& item, std::optional<std::string_view> key) {
  InsertAt(m_Elements.size(), item.Value(), key);
}

void Collection::Add(const Variant& item, const Variant& key, const Variant& before, const Variant& after) {
  std::optional<std::string_view> k;
  if (!key.IsMissing()) {
    if (key.TypeCode() != VT_BSTR) Raise(kErrTypeMismatch, kSource);
    k = key.Bstr();
  }
  const bool hasBefore = !before.IsMissing();
  const bool hasAfter = !after.IsMissing();
  if (hasBefore && hasAfter)
    Raise(kErrInvalidProcedureCall, kSource, "Invalid procedure call or argument: give Before or After, not both");
  std::size_t index = m_Elements.size();
  // Positions refer to the collection before the insertion. In a, b, c, Before 2 gives index 1,
  // and After 2 gives index 2; After 3 gives index 3, which appends.
  if (hasBefore) index = IndexOf(before);
  if (hasAfter) index = IndexOf(after) + 1;
  InsertAt(index, item.Value(), k);
}

void Collection::InsertAt(std::size_t index, Variant value, std::optional<std::string_view> key) {
  const std::size_t n = m_Elements.size();
  GLIM_CHECK(index <= n);
  // Raised before anything is modified, so a duplicate key leaves the collection as it was.
  if (key && m_Keys.find(*key) != m_Keys.end()) Raise(kErrDuplicateKey, kSource);
  if (n >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) Raise(kErrOutOfMemory, kSource);

  KeyIndex::iterator keyIt = m_Keys.end();
  // The key goes in first with a placeholder ordinal, because allocating its entry can fail and at
  // this point there is nothing else to undo.
  if (key) keyIt = m_Keys.emplace(std::string(*key), 0).first;
  // The element keeps a pointer to the entry and not an iterator: a later rehash of the map
  // invalidates iterators but leaves its entries where they are.
  KeyIndex::value_type* keyEntry = keyIt == m_Keys.end() ? nullptr : &*keyIt;
  try {
    m_Elements.Insert(index, Element{std::move(value), keyEntry});
  } catch (...) {
    // Takes the key out again when the ring could not grow, so that no key is left without an
    // element.
    if (keyEntry) m_Keys.erase(keyIt);
    throw;
  }
  // Nothing below can fail. The shorter side moved: renumber its ordinals.
  if (index < n / 2) {
    // Take six elements with ordinals 0 to 5 and insert at index 1. The first element's ordinal
    // becomes -1 and so does the base, the new one gets 0, and the old second element keeps
    // ordinal 1, which now means index 2.
    for (std::size_t i = 0; i < index; ++i)
      if (m_Elements[i].Key) --m_Elements[i].Key->second;
    --m_FirstOrdinal;
  } else {
    // Runs up to and including n, the old size, which is the index of the last element after the
    // insertion.
    for (std::size_t i = index + 1; i <= n; ++i)
      if (m_Elements[i].Key) ++m_Elements[i].Key->second;
  }
  // Set last, because the base may just have changed.
  if (keyEntry) keyEntry->second = m_FirstOrdinal + static_cast<std::int64_t>(index);
}

void Collection::EraseAt(std::size_t index) {
  const std::size_t n = m_Elements.size();
  GLIM_CHECK(index < n);
  // Released when this returns, once the collection is whole again: the
  // element's last release may run code that looks at this collection.
  Variant released = std::move(m_Elements[index].Value);
  // The view points into the very entry being removed, so the entry is found first and then erased
  // by iterator, without reading the key again.
  if (KeyIndex::value_type* key = m_Elements[index].Key) m_Keys.erase(m_Keys.find(std::string_view(key->first)));
  if (index < n / 2) {
    // The reverse of the insertion: erasing index 1 of ordinals 0 to 5 raises the first element's
    // ordinal to 1 and the base to 1, so the one with ordinal 2 is now at index 1.
    for (std::size_t i = 0; i < index; ++i)
      if (m_Elements[i].Key) ++m_Elements[i].Key->second;
    ++m_FirstOrdinal;
  } else {
    for (std::size_t i = index + 1; i < n; ++i)
      if (m_Elements[i].Key) --m_Elements[i].Key->second;
  }
  // Comes after the renumbering, whose loops use the indexes from before the removal.
  m_Elements.Erase(index);
  // No ordinals are left to agree with, so the base can start again from zero.
  if (m_Elements.empty()) m_FirstOrdinal = 0;
}

void Collection::RemoveAt(std::int32_t position) { EraseAt(IndexOfPosition(position)); }

void Collection::Remove(std::string_view key) { EraseAt(IndexOfKey(key)); }

void Collection::Remove(const Variant& indexOrKey) { EraseAt(IndexOf(indexOrKey)); }

// ---- the ring of elements ----------------------------------------------------

Collection::Ring::~Ring() {
  // Only the m_Size slots in use hold live elements; the others are raw memory and must not be
  // destroyed.
  for (std::size_t i = 0; i < m_Size; ++i) std::destroy_at(Slot(i));
  ::operator delete(m_Slots);
}

void Collection::Ring::Grow() {
  // Capacities run 8, 16, 32 and so on. They must stay powers of two, because slot numbers wrap by
  // masking with capacity - 1.
  const std::size_t capacity = m_Slots ? 2 * (m_Mask + 1) : 8;
  auto* slots = static_cast<Element*>(::operator new(capacity * sizeof(Element)));
  // Moving an element cannot fail: nothing below does.
  for (std::size_t i = 0; i < m_Size; ++i) {
    // Slot still works on the old buffer, so m_Slots, m_Mask and m_Head may change only after this
    // loop. Copying in logical order puts the first element in slot 0.
    Element* from = Slot(i);
    std::construct_at(slots + i, std::move(*from));
    std::destroy_at(from);
  }
  ::operator delete(m_Slots);
  m_Slots = slots;
  m_Mask = capacity - 1;
  m_Head = 0;
}

void Collection::Ring::Insert(std::size_t index, Element&& element) {
  GLIM_CHECK(index <= m_Size);
  if (!m_Slots || m_Size == m_Mask + 1) Grow();
  if (index < m_Size / 2) {
    // The ones before index move one slot to the front.
    m_Head = (m_Head - 1) & m_Mask;
    if (index == 0) {
      std::construct_at(Slot(0), std::move(element));
    } else {
      // The slot just gained at the front is raw memory and needs construction, while the
      // following ones hold live elements and are assigned. Inserting X at index 2 of A B C D E F
      // moves A and B forward, then puts X behind them.
      std::construct_at(Slot(0), std::move(*Slot(1)));
      for (std::size_t i = 1; i < index; ++i) *Slot(i) = std::move(*Slot(i + 1));
      *Slot(index) = std::move(element);
    }
  } else if (index == m_Size) {
    std::construct_at(Slot(m_Size), std::move(element));
  } else {
    // The ones from index on move one slot to the back.
    std::construct_at(Slot(m_Size), std::move(*Slot(m_Size - 1)));
    // Runs from the back so that each element is moved on before its slot is overwritten.
    for (std::size_t i = m_Size - 1; i > index; --i) *Slot(i) = std::move(*Slot(i - 1));
    *Slot(index) = std::move(element);
  }
  ++m_Size;
}

void Collection::Ring::Erase(std::size_t index) noexcept {
  GLIM_CHECK(index < m_Size);
  if (index < m_Size / 2) {
    // Closes the gap from the front: erasing C from A B C D E F moves B, then A, one slot back,
    // and the old first slot is destroyed and given up by advancing m_Head.
    for (std::size_t i = index; i > 0; --i) *Slot(i) = std::move(*Slot(i - 1));
    std::destroy_at(Slot(0));
    m_Head = (m_Head + 1) & m_Mask;
  } else {
    for (std::size_t i = index; i + 1 < m_Size; ++i) *Slot(i) = std::move(*Slot(i + 1));
    std::destroy_at(Slot(m_Size - 1));
  }
  --m_Size;
}

// ---- enumeration -------------------------------------------------------------

ComPtr<EnumVariant> Collection::NewEnum() const {
  auto values = std::make_shared<std::vector<Variant>>();
  values->reserve(m_Elements.size());
  // Copies the values, so a walk in progress keeps its elements even if they are removed from the
  // collection meanwhile.
  for (std::size_t i = 0; i < m_Elements.size(); ++i) values->push_back(m_Elements[i].Value);
  return SnapshotEnum::Create(std::move(values), 0);
}

}  // namespace glimmeter::automation
