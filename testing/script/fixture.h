// Fixtures of the script runner: enumerations, classes and objects described
// in a JSON file, turned into real automation objects at run time, and the
// steps to drive a control with.
//
// Every fixture class becomes a class of a type library built here (its
// enumerations, an interface, a coclass named as the class), and its objects
// answer through the standard dispatch with one handler per member. Objects
// refer to each other by id, cycles included. While the run goes on, an
// object whose last reference goes prints "released <id>" before it releases
// its own values (in member order). Destroying the fixture (or CleanUp)
// breaks every cycle among the objects silently, so nothing leaks.
//
// A file that does not describe a valid fixture is refused by Load with a
// FixtureError that says where (the line and column, and for a file that is
// JSON the path of the value in it) and what is wrong; nothing of it runs.
// The file is read in one pass and each object's part again on its own, so
// that memory follows the fixture's own objects, not a tree of the file.
//
// Example:
//   std::unique_ptr<Fixture> f = Fixture::Load(text, std::cout);
//   for (const Step& s : f->Steps()) { ... f->Object(s.Id) ... }
//   f->Drop("t1");      // may print "released t1"
//   f->CleanUp();       // silent from here on
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/type_desc.h"
#include "platform/automation/unknown.h"
#include "platform/automation/variant.h"

namespace glimmeter::script {

// A file refused before anything runs, with the place in the file (1-based)
// where it goes wrong; what() is "line L, column C: " and the message.
class FixtureError : public std::runtime_error {
 public:
  FixtureError(std::size_t line, std::size_t column, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message),
        m_Line(line), m_Column(column), m_Message(message) {}
  std::size_t Line() const { return m_Line; }
  std::size_t Column() const { return m_Column; }
  // The message without its place.
  const std::string& Message() const { return m_Message; }

 private:
  std::size_t m_Line;
  std::size_t m_Column;
  std::string m_Message;
};

// A value that a step assigns to a property of the control or loads into
// it: a value as in the fixtures (never an object), or a font to make.
struct PropertyValue {
  struct Font {
    std::string Name;
    double Size = 0;  // points
  };
  automation::Variant Value;
  std::optional<Font> FontSpec;  // set for {"font": {...}}
};

// One step of the run, checked against the fixture when loaded.
struct Step {
  enum class Kind { Add, Remove, RefreshObj, Refresh, Dump, Drop, Destroy, Get, Set, Mode, Save, Load, Changes, Assign };
  Kind Op = Kind::Dump;
  // The object of Add, RefreshOBJ and drop; empty with NullObject for null.
  std::string Id;
  bool NullObject = false;
  // The name handed to Add, Remove and RefreshOBJ; the property of get and set.
  std::string Name;
  // What set assigns.
  PropertyValue Value;
  // The container's UserMode that mode gives.
  bool UserMode = true;
  // What load puts in the bag.
  std::vector<std::pair<std::string, PropertyValue>> Entries;
  // The fixture's number of what assign gives the member named Name of the
  // object Id.
  std::size_t Assignment = 0;
};

class FixtureObject;
struct FixtureClass;
struct Assignment;

class Fixture {
 public:
  // Deepest nesting of arrays and objects that a file may have.
  static constexpr int kMaxNesting = 1000;

  // Reads a fixture file. Release notices go to out, which must outlive the
  // fixture. Fails with FixtureError.
  static std::unique_ptr<Fixture> Load(std::string_view text, std::ostream& out);

  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  // Cleans up as CleanUp does.
  ~Fixture();

  const std::vector<Step>& Steps() const { return m_Steps; }

  // The runner's own reference to the object with that id; null for an id
  // that is not known or was dropped.
  automation::Dispatch* Object(std::string_view id) const;
  // Lets go of the runner's own reference; prints the release notices of
  // whatever that frees.
  void Drop(std::string_view id);
  // From here on the member of an assign step gives what the step says.
  // Fails with 91 when the object is no longer alive. Each assign step
  // once: what it gives is handed over to the object.
  void Assign(const Step& step);
  // True while the object with that id is alive (whoever holds it).
  bool IsAlive(std::string_view id) const;

  // Stops the release notices from here on.
  void Silence() { m_Announce = false; }
  // Stops the release notices, lets go of the runner's references and clears
  // the values of every object still alive, which breaks reference cycles.
  // Idempotent.
  void CleanUp();

 private:
  friend class FixtureObject;
  friend class Loader;
  explicit Fixture(std::ostream& out);

  // The object with that id, in m_Objects; npos if none.
  std::size_t Find(std::string_view id) const;
  // The same with the id's IdHash, which PrefetchId may have been given
  // a little before, so that finding many ids waits less for memory.
  std::size_t Find(std::string_view id, std::uint64_t hash) const;
  static std::uint64_t IdHash(std::string_view id);
  void PrefetchId(std::uint64_t hash) const;
  // Makes Find fast once every object is made; false when two have one id.
  bool IndexObjects();
  // Lets go of the runner's references and clears the values of every
  // object still alive.
  void ReleaseObjects();
  // Frees every object made so far, silently, for the file to be read again.
  void DiscardObjects();
  void Announce(std::size_t object);
  void Forget(std::size_t object);
  // Releases values in order, depth first: an object freed on the way
  // releases its own values before the next value goes. Iterative, so a
  // long chain of objects cannot exhaust the stack.
  void ReleaseInOrder(std::vector<automation::Variant> values);

  std::ostream& m_Out;
  bool m_Announce = false;
  std::shared_ptr<const automation::TypeLibrary> m_Library;
  std::vector<std::unique_ptr<FixtureClass>> m_Classes;
  // Every object of the file, in the order they were made.
  struct Entry {
    std::string Id;
    automation::ComPtr<automation::Dispatch> Held;  // the runner's reference, until dropped
    FixtureObject* Alive = nullptr;                 // while the object lives, whoever holds it
  };
  std::vector<Entry> m_Objects;
  // Open addressing over m_Objects by id, 0 for a free cell (see Find).
  std::vector<std::uint64_t> m_ObjectIndex;
  std::vector<Step> m_Steps;
  std::vector<std::unique_ptr<Assignment>> m_Assignments;
  struct ReleaseBatch {
    std::vector<automation::Variant> Values;
    std::size_t Next;
  };
  std::vector<ReleaseBatch> m_Releasing;  // innermost last
  bool m_Draining = false;
};

}  // namespace glimmeter::script
