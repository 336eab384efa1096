#include "control/tree/tree_view.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/automation/test_support.h"

namespace glimmeter::tree {
namespace {

using automation::testing_support::NumberOf;

// A font stand-in that counts its references.
class FakeFont final : public automation::Dispatch {
 public:
  automation::HResult QueryInterface(const automation::Guid& iid, void** out) noexcept override {
    if (iid == automation::IID_IUnknown || iid == automation::Dispatch::kIid) {
      *out = static_cast<automation::Dispatch*>(this);
      AddRef();
      return automation::S_OK;
    }
    *out = nullptr;
    return automation::E_NOINTERFACE;
  }
  std::uint32_t AddRef() noexcept override { return ++refs; }
  std::uint32_t Release() noexcept override { return --refs; }
  automation::HResult GetTypeInfo(automation::TypeInfoRef*) noexcept override { return automation::E_NOTIMPL; }
  automation::HResult GetIDsOfNames(std::string_view, automation::DispId*) noexcept override {
    return automation::DISP_E_UNKNOWNNAME;
  }
  automation::HResult Invoke(automation::DispId, automation::InvokeFlags, automation::DispParams&,
                             automation::Variant*, automation::ExcepInfo*, std::uint32_t*) noexcept override {
    return automation::DISP_E_MEMBERNOTFOUND;
  }

  std::uint32_t refs = 0;
};

TEST(TreeView, StartsInItsPlace) {
  TreeView tv;
  EXPECT_EQ(tv.Left(), 120.0f);
  EXPECT_EQ(tv.Top(), 120.0f);
  EXPECT_EQ(tv.Width(), 6615.0f);
  EXPECT_EQ(tv.Height(), 3375.0f);
  EXPECT_FALSE(tv.Font());
  EXPECT_EQ(tv.Nodes().Count(), 0u);
}

TEST(TreeView, RefusesSizesItCannotTake) {
  struct Case {
    const char* name;
    void (TreeView::*set)(float);
    float (TreeView::*get)() const;
    float value;
    std::int32_t error;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"height", &TreeView::SetHeight, &TreeView::Height, 1140, 0},
      {"height 0", &TreeView::SetHeight, &TreeView::Height, 0, 0},
      {"negative height", &TreeView::SetHeight, &TreeView::Height, -1, automation::kErrInvalidPropertyValue},
      {"NaN width", &TreeView::SetWidth, &TreeView::Width, nan, automation::kErrInvalidPropertyValue},
      {"infinite width", &TreeView::SetWidth, &TreeView::Width, inf, automation::kErrInvalidPropertyValue},
      {"negative left", &TreeView::SetLeft, &TreeView::Left, -50, 0},
      {"NaN top", &TreeView::SetTop, &TreeView::Top, nan, automation::kErrInvalidPropertyValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeView tv;
    const float before = (tv.*c.get)();
    EXPECT_EQ(NumberOf([&] { (tv.*c.set)(c.value); }), c.error);
    EXPECT_EQ((tv.*c.get)(), c.error ? before : c.value);
  }
}

TEST(TreeView, HoldsItsFontByReference) {
  FakeFont first;
  FakeFont second;
  {
    TreeView tv;
    tv.SetFont(automation::ComPtr<automation::Dispatch>(&first));
    EXPECT_EQ(tv.Font().Get(), &first);  // the object itself, not a copy
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(NumberOf([&] { tv.SetFont(nullptr); }), automation::kErrInvalidPropertyValue);
    EXPECT_EQ(tv.Font().Get(), &first);
    tv.SetFont(automation::ComPtr<automation::Dispatch>(&second));
    EXPECT_EQ(first.refs, 0u);
    EXPECT_EQ(second.refs, 1u);
  }
  EXPECT_EQ(second.refs, 0u);
}

}  // namespace
}  // namespace glimmeter::tree
