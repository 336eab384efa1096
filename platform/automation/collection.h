// The keyed collection: an ordered list of automation values with 1-based
// positions, in which an element may also carry a string key that no other
// element of the same collection carries.
//
// It is an automation object of type "Collection" (members Add, Count, Item
// as the default member, Remove, _NewEnum) and is used from C++ directly.
// A key is found through a hash index and a position in constant time, so a
// walk of a million elements through Item(i) stays linear. A failure raises
// AutomationError and leaves the collection as it was: a key already in use
// 457, a position out of range 9, a key not present 5, an index that is
// neither a number nor a string 13.
//
// Example:
//   ComPtr<Collection> col = Collection::Create();
//   col->Add(Variant("first"));                 // position 1, no key
//   col->Add(Variant(obj), "Tools");             // position 2, key "Tools"
//   col->Item("TOOLS");                          // the object: keys ignore case
//   col->RemoveAt(1);                            // "Tools" moves up to 1
//   std::int32_t i = 1;
//   Variant args[] = {Variant::ByRef(&i)};
//   CallByName(col.Get(), "Item", args);         // late bound, the same element
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/automation/dispatch.h"
#include "platform/automation/standard_dispatch.h"
#include "platform/automation/variant.h"

namespace glimmeter::automation {

class Collection final : public DispatchObjectOf<Collection> {
 public:
  // How keys compare: IgnoreCase folds ASCII letters only; other characters
  // compare byte for byte in both modes.
  enum class KeyCompare { IgnoreCase, Exact };

  // A new, empty collection; the caller owns its first reference.
  static ComPtr<Collection> Create(KeyCompare keys = KeyCompare::IgnoreCase);

  // The automation class: interface "_Collection", class "Collection".
  // The members of _Collection, from which its description and its dispatch are built.
  static std::span<const Member<Collection>> Members();
  static const DispatchClass& Class();

  // Appends item's value (references resolved, objects counted) at the end,
  // under key when one is given. A key already in use fails with 457.
  void Add(const Variant& item, std::optional<std::string_view> key = std::nullopt);
  // Add as the automation member takes it: key a string or Missing; before
  // and after the position or key of an existing element, or Missing. With
  // before the new element takes that element's position; with after it
  // follows it. Both given fail with 5; a key that is not a string, or a
  // before/after that is neither a number nor a string, with 13; a position
  // out of range with 9; a key not present with 5.
  void Add(const Variant& item, const Variant& key, const Variant& before, const Variant& after);

  std::int32_t Count() const noexcept;

  // The element at a 1-based position (9 when out of range), under a key (5
  // when not present), or at whichever of the two a number or a string names
  // (13 for anything else). A position is a number of any automation numeric
  // type, rounded half to even. The reference is valid until the collection
  // next changes.
  const Variant& ItemAt(std::int32_t position) const;
  const Variant& Item(std::string_view key) const;
  const Variant& Item(const Variant& indexOrKey) const;

  // Removes one element, with the same lookup and failures as Item; the
  // elements behind it move up one position. The collection's reference to
  // the element is released before the call returns, after the collection
  // is already consistent again.
  void RemoveAt(std::int32_t position);
  void Remove(std::string_view key);
  void Remove(const Variant& indexOrKey);

  bool HasKey(std::string_view key) const;

  // An enumerator over the elements in position order, as they are now: it
  // holds its own copy of the values, so later changes to the collection
  // neither show in it nor disturb it.
  ComPtr<EnumVariant> NewEnum() const;

 protected:
  ~Collection() override;

 private:
  struct KeyHash {
    using is_transparent = void;
    bool IgnoreCase;
    std::size_t operator()(std::string_view s) const noexcept;
  };
  struct KeyEqual {
    using is_transparent = void;
    bool IgnoreCase;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };
  // Key -> ordinal of its element. An ordinal is an absolute number: the
  // position of an element is its ordinal minus m_FirstOrdinal, plus one.
  using KeyIndex = std::unordered_map<std::string, std::int64_t, KeyHash, KeyEqual>;
  struct Element {
    Variant Value;
    KeyIndex::value_type* Key = nullptr;  // null for an element without a key
  };
  // The elements in position order, in a ring whose size is a power of
  // two: a position is found with one mask, not a deque's per-index
  // arithmetic, and an insert or erase moves the shorter side.
  class Ring {
   public:
    Ring() = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring();
    std::size_t size() const noexcept { return m_Size; }
    bool empty() const noexcept { return m_Size == 0; }
    Element& operator[](std::size_t i) noexcept { return m_Slots[(m_Head + i) & m_Mask]; }
    const Element& operator[](std::size_t i) const noexcept { return m_Slots[(m_Head + i) & m_Mask]; }
    // Makes element the one at index (size(): the last); fails only for
    // want of memory, and then changes nothing.
    void Insert(std::size_t index, Element&& element);
    // Destroys the element at index; those behind it move up one.
    void Erase(std::size_t index) noexcept;

   private:
    Element* Slot(std::size_t i) noexcept { return m_Slots + ((m_Head + i) & m_Mask); }
    void Grow();

    Element* m_Slots = nullptr;  // m_Mask + 1 of them; only the m_Size from m_Head on are made
    std::size_t m_Mask = 0;
    std::size_t m_Head = 0;
    std::size_t m_Size = 0;
  };

  explicit Collection(KeyCompare keys);

  // The 0-based index that a position or key (a Variant) names; failures as
  // Item's.
  std::size_t IndexOf(const Variant& indexOrKey) const;
  std::size_t IndexOfPosition(std::int32_t position) const;
  std::size_t IndexOfKey(std::string_view key) const;
  // Inserts value before the element at index (index == size appends).
  void InsertAt(std::size_t index, Variant value, std::optional<std::string_view> key);
  void EraseAt(std::size_t index);

  // NOTE: ordinals stay consecutive from m_FirstOrdinal; an insert or erase moves
  // the ordinals of the shorter side only, as the ring moves its elements.
  Ring m_Elements;
  std::int64_t m_FirstOrdinal = 0;
  KeyIndex m_Keys;
};

}  // namespace glimmeter::automation
