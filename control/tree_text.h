// The control's tree as text, for programs that show or test it without a
// window: every node in display order, one a line, indented two blanks per
// level below the roots, then its label exactly (a line break inside a label
// as the two characters "\n").
//
// Example:
//   auto text = QueryInterface<glimmeter::TreeText>(control);
//   std::string dump;
//   text->GetDump(&dump);
#pragma once

#include <string>

#include "platform/automation/unknown.h"

namespace glimmeter {

class TreeText : public automation::Unknown {
 public:
  static constexpr automation::Guid kIid = automation::Guid::FromString("6C1F2A3B-4D5E-4F60-8172-93A4B5C6D7E8");
  virtual automation::HResult GetDump(std::string* out) noexcept = 0;

 protected:
  ~TreeText() = default;
};

}  // namespace glimmeter
