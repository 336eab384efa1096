// The fixture's objects at run time: who holds them, their release notices
// and the order in which their values go.
#include "testing/script/fixture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/check.h"
#include "platform/automation/error.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/variant.h"
#include "testing/script/internal/fixture_objects.h"

namespace glimmeter::script {

using automation::ComPtr;
using automation::Dispatch;
using automation::SafeArray;
using automation::Variant;

Fixture::Fixture(std::ostream& out) : m_Out(out) {}

Fixture::~Fixture() { CleanUp(); }

namespace {

// An index cell: the id's hash in the high half, so that most cells that are
// not the id's tell so without the entry; entry number + 1 in the low half.
constexpr std::uint64_t kEntryBits = 0xFFFFFFFFu;

std::uint64_t Tag(std::uint64_t hash) { return hash & ~kEntryBits; }

}  // namespace

std::uint64_t Fixture::IdHash(std::string_view id) { return std::hash<std::string_view>()(id); }

void Fixture::PrefetchId(std::uint64_t hash) const {
  if (!m_ObjectIndex.empty()) __builtin_prefetch(&m_ObjectIndex[hash & (m_ObjectIndex.size() - 1)]);
}

std::size_t Fixture::Find(std::string_view id) const { return Find(id, IdHash(id)); }

std::size_t Fixture::Find(std::string_view id, std::uint64_t hash) const {
  if (m_ObjectIndex.empty()) return std::string_view::npos;
  const std::size_t mask = m_ObjectIndex.size() - 1;
  for (std::size_t cell = hash & mask;; cell = (cell + 1) & mask) {
    const std::uint64_t c = m_ObjectIndex[cell];
    if (c == 0) return std::string_view::npos;
    const std::size_t n = (c & kEntryBits) - 1;
    if (Tag(c) == Tag(hash) && m_Objects[n].Id == id) return n;
  }
}

bool Fixture::IndexObjects() {
  std::size_t cells = 16;
  while (cells < 2 * m_Objects.size()) cells *= 2;
  m_ObjectIndex.assign(cells, 0);
  const std::size_t mask = cells - 1;
  for (std::size_t n = 0; n < m_Objects.size(); ++n) {
    const std::string& id = m_Objects[n].Id;
    const std::uint64_t hash = IdHash(id);
    std::size_t cell = hash & mask;
    for (; m_ObjectIndex[cell] != 0; cell = (cell + 1) & mask) {
      const std::uint64_t c = m_ObjectIndex[cell];
      if (Tag(c) == Tag(hash) && m_Objects[(c & kEntryBits) - 1].Id == id) return false;
    }
    m_ObjectIndex[cell] = Tag(hash) | (n + 1);
  }
  return true;
}

Dispatch* Fixture::Object(std::string_view id) const {
  const std::size_t n = Find(id);
  return n == std::string_view::npos ? nullptr : m_Objects[n].Held.Get();
}

void Fixture::Drop(std::string_view id) {
  const std::size_t n = Find(id);
  if (n == std::string_view::npos) return;
  ComPtr<Dispatch> ref = std::move(m_Objects[n].Held);
  ref.Reset();
}

void Fixture::Assign(const Step& step) {
  Assignment& a = *m_Assignments.at(step.Assignment);
  FixtureObject* obj = m_Objects[a.Object].Alive;
  if (!obj) automation::Raise(automation::kErrObjectNotSet, "glimmet-script", "The object " + m_Objects[a.Object].Id + " is gone");
  obj->Fields()[a.FieldIndex] = std::move(a.Value);
}

bool Fixture::IsAlive(std::string_view id) const {
  const std::size_t n = Find(id);
  return n != std::string_view::npos && m_Objects[n].Alive;
}

void Fixture::CleanUp() {
  m_Announce = false;
  // NOTE: the values of assign steps not run yet hold objects too; they go
  // first, while everything an object's release uses is still here (after the
  // destructor's body it is not).
  m_Assignments.clear();
  ReleaseObjects();
}

void Fixture::ReleaseObjects() {
  for (Entry& e : m_Objects) {
    ComPtr<Dispatch> ref = std::move(e.Held);
    ref.Reset();
  }
  for (Entry& e : m_Objects) {
    if (!e.Alive) continue;
    ComPtr<Dispatch> keep(e.Alive->AsDispatch());
    e.Alive->ClearValues();
  }
}

void Fixture::DiscardObjects() {
  ReleaseObjects();
  // Nothing else holds an object while the file is read.
  for (const Entry& e : m_Objects) GLIM_CHECK(!e.Alive);
  m_Objects.clear();
  m_ObjectIndex.clear();
}

void Fixture::ReleaseInOrder(std::vector<Variant> values) {
  m_Releasing.push_back({std::move(values), 0});
  if (m_Draining) return;  // the loop further out goes on with them
  m_Draining = true;
  while (!m_Releasing.empty()) {
    ReleaseBatch& top = m_Releasing.back();
    if (top.Next == top.Values.size()) {
      m_Releasing.pop_back();
      continue;
    }
    Variant value = std::move(top.Values[top.Next++]);
    // An array's elements go one by one, in index order, each with what it
    // releases in turn, before the next element.
    if (automation::HasFlag(value.TypeCode(), automation::VT_ARRAY) && !value.IsByRef()) {
      if (SafeArray* array = value.ArrayValue()) {
        std::vector<Variant> elements;
        for (Variant& e : array->Elements()) elements.push_back(std::move(e));
        m_Releasing.push_back({std::move(elements), 0});
      }
    }
    // May free an object, whose own values join the stack above.
    value.Clear();
  }
  m_Draining = false;
}

void Fixture::Announce(std::size_t object) {
  if (m_Announce) m_Out << "released " << m_Objects[object].Id << '\n';
}

void Fixture::Forget(std::size_t object) { m_Objects[object].Alive = nullptr; }

}  // namespace glimmeter::script
