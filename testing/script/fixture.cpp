// The fixture's objects at run time: who holds them, their release notices
// and the order in which their values go.
#include "testing/script/fixture.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

Dispatch* Fixture::Object(std::string_view id) const {
  auto it = m_Held.find(std::string(id));
  return it == m_Held.end() ? nullptr : it->second.Get();
}

void Fixture::Drop(std::string_view id) {
  auto it = m_Held.find(std::string(id));
  if (it == m_Held.end()) return;
  ComPtr<Dispatch> ref = std::move(it->second);
  m_Held.erase(it);
  ref.Reset();
}

bool Fixture::IsAlive(std::string_view id) const { return m_Alive.contains(std::string(id)); }

void Fixture::CleanUp() {
  m_Announce = false;
  std::unordered_map<std::string, ComPtr<Dispatch>> held;
  std::swap(held, m_Held);
  held.clear();
  for (const std::string& id : m_Order) {
    auto it = m_Alive.find(id);
    if (it == m_Alive.end()) continue;
    ComPtr<Dispatch> keep(it->second->AsDispatch());
    it->second->ClearValues();
  }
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

void Fixture::Announce(const std::string& id) {
  if (m_Announce) m_Out << "released " << id << '\n';
}

void Fixture::Forget(const std::string& id) { m_Alive.erase(id); }

}  // namespace glimmeter::script
