#include "platform/automation/safe_array.h"

#include <algorithm>

#include "platform/automation/error.h"

namespace glimmeter::automation {

namespace {

Variant DefaultElement(VarType vt) {
  if (vt == VT_VARIANT) return Variant();
  return Variant().ChangeType(vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_ERROR ? VT_EMPTY : vt);
}

}  // namespace

SafeArray::SafeArray(VarType elementType, std::vector<Bound> dims, std::size_t count)
    : m_ElementType(elementType), m_Dims(std::move(dims)) {
  Variant init;
  if (elementType == VT_DISPATCH) init = Variant(static_cast<Dispatch*>(nullptr));
  else if (elementType == VT_UNKNOWN) init = Variant::FromUnknown(nullptr);
  else if (elementType == VT_ERROR) init = Variant::Error(S_OK);
  else init = DefaultElement(elementType);
  m_Elements.assign(count, init);
}

std::unique_ptr<SafeArray> SafeArray::Create(VarType elementType, std::vector<Bound> dims) {
  if (!IsArrayElementType(elementType) || dims.empty()) Raise(kErrSubscriptOutOfRange);
  // Refuse what no machine could hold rather than dying in the allocator.
  constexpr std::uint64_t kMaxElements = std::uint64_t{1} << 31;
  std::uint64_t total = 1;
  for (const Bound& b : dims) {
    // The upper bound must be a 32-bit index too, also the one below an
    // empty dimension's lower bound.
    const std::int64_t upper = static_cast<std::int64_t>(b.LowerBound) + static_cast<std::int64_t>(b.Count) - 1;
    if (upper > INT32_MAX || upper < INT32_MIN) Raise(kErrOverflow);
    // Capped, so that the product never wraps and an empty dimension after
    // many large ones still makes the array empty.
    total = std::min(total * b.Count, kMaxElements + 1);
  }
  if (total > kMaxElements) Raise(kErrOutOfMemory);
  return std::unique_ptr<SafeArray>(
      new SafeArray(elementType, std::move(dims), static_cast<std::size_t>(total)));
}

std::unique_ptr<SafeArray> SafeArray::Clone() const {
  return std::unique_ptr<SafeArray>(new SafeArray(*this));
}

std::int32_t SafeArray::LBound(std::uint32_t dim) const {
  if (dim < 1 || dim > m_Dims.size()) Raise(kErrSubscriptOutOfRange);
  return m_Dims[dim - 1].LowerBound;
}

std::int32_t SafeArray::UBound(std::uint32_t dim) const {
  if (dim < 1 || dim > m_Dims.size()) Raise(kErrSubscriptOutOfRange);
  const Bound& b = m_Dims[dim - 1];
  return static_cast<std::int32_t>(static_cast<std::int64_t>(b.LowerBound) + b.Count - 1);
}

std::size_t SafeArray::Offset(std::span<const std::int32_t> indices) const {
  if (indices.size() != m_Dims.size()) Raise(kErrSubscriptOutOfRange);
  std::size_t offset = 0, stride = 1;
  for (std::size_t d = 0; d < m_Dims.size(); ++d) {
    std::int64_t rel = static_cast<std::int64_t>(indices[d]) - m_Dims[d].LowerBound;
    if (rel < 0 || rel >= m_Dims[d].Count) Raise(kErrSubscriptOutOfRange);
    offset += static_cast<std::size_t>(rel) * stride;
    stride *= m_Dims[d].Count;
  }
  return offset;
}

const Variant& SafeArray::At(std::span<const std::int32_t> indices) const {
  return m_Elements[Offset(indices)];
}

void SafeArray::Put(std::span<const std::int32_t> indices, const Variant& value) {
  Variant& element = m_Elements[Offset(indices)];
  if (m_ElementType == VT_VARIANT) {
    element = value.Value();
  } else if (m_ElementType == VT_ERROR) {
    if (value.TypeCode() != VT_ERROR) Raise(kErrTypeMismatch);
    element = value.Value();
  } else if ((m_ElementType == VT_DISPATCH || m_ElementType == VT_UNKNOWN) &&
             value.TypeCode() == VT_EMPTY) {
    Raise(kErrTypeMismatch);
  } else {
    element = value.ChangeType(m_ElementType);
  }
}

namespace {
const SafeArray& SizedArray(const Variant& value) {
  if (!HasFlag(value.TypeCode(), VT_ARRAY)) Raise(kErrTypeMismatch);
  const SafeArray* a = value.ArrayValue();
  if (!a) Raise(kErrSubscriptOutOfRange);
  return *a;
}
}  // namespace

std::int32_t LBound(const Variant& array, std::uint32_t dim) { return SizedArray(array).LBound(dim); }
std::int32_t UBound(const Variant& array, std::uint32_t dim) { return SizedArray(array).UBound(dim); }
const Variant& ElementAt(const Variant& array, std::int32_t index) { return SizedArray(array).At(index); }

}  // namespace glimmeter::automation
