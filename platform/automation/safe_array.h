// Arrays of automation values: any number of dimensions, each with a lower
// bound and an element count, elements of one scalar type, of variants or of
// object references.
//
// Example:
//   auto a = SafeArray::Create(VT_I4, {{-2, 3}});   // indices -2..0
//   a->Put({-2}, Variant(std::int32_t{7}));
//   a->LBound(1);   // -2
//   a->UBound(1);   // 0
//   Variant v(std::move(a));    // VT_ARRAY | VT_I4
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "platform/automation/variant.h"

namespace glimmeter::automation {

class SafeArray {
 public:
  struct Bound {
    std::int32_t LowerBound = 0;
    std::uint32_t Count = 0;
  };

  // Fails with overflow when an upper bound would pass the 32-bit range or
  // the element count does not fit in memory; 9 for an unsupported element type.
  static std::unique_ptr<SafeArray> Create(VarType elementType, std::vector<Bound> dims);
  static std::unique_ptr<SafeArray> Create(VarType elementType, std::initializer_list<Bound> dims) {
    return Create(elementType, std::vector<Bound>(dims));
  }

  std::unique_ptr<SafeArray> Clone() const;

  VarType ElementType() const noexcept { return m_ElementType; }
  std::uint32_t Dimensions() const noexcept { return static_cast<std::uint32_t>(m_Dims.size()); }
  std::size_t ElementCount() const noexcept { return m_Elements.size(); }

  // Bounds of dimension dim (1-based); 9 "Subscript out of range" for a
  // dimension that the array does not have. An upper bound below the lower
  // bound means no elements.
  std::int32_t LBound(std::uint32_t dim = 1) const;
  std::int32_t UBound(std::uint32_t dim = 1) const;

  // The element at one index per dimension; 9 when the number of indices
  // differs from the dimensions or an index is out of bounds.
  const Variant& At(std::span<const std::int32_t> indices) const;
  const Variant& At(std::int32_t index) const { return At(std::span<const std::int32_t>(&index, 1)); }
  // Stores value converted to the element type.
  void Put(std::span<const std::int32_t> indices, const Variant& value);
  void Put(std::initializer_list<std::int32_t> indices, const Variant& value) {
    Put(std::span<const std::int32_t>(indices.begin(), indices.size()), value);
  }
  // Elements with the first index varying fastest.
  std::span<Variant> Elements() noexcept { return m_Elements; }
  std::span<const Variant> Elements() const noexcept { return m_Elements; }

 private:
  SafeArray(VarType elementType, std::vector<Bound> dims, std::size_t count);
  std::size_t Offset(std::span<const std::int32_t> indices) const;

  VarType m_ElementType;
  std::vector<Bound> m_Dims;
  std::vector<Variant> m_Elements;
};

// The bounds of the array that a value holds or refers to: 13 "Type
// mismatch" for a value that is no array, 9 for an array variable never
// given a size and for a dimension the array lacks.
std::int32_t LBound(const Variant& array, std::uint32_t dim = 1);
std::int32_t UBound(const Variant& array, std::uint32_t dim = 1);
// The element at one index of the array a value holds or refers to; fails
// as LBound does, and with 9 for an index out of bounds or an array of
// another number of dimensions.
const Variant& ElementAt(const Variant& array, std::int32_t index);

}  // namespace glimmeter::automation
