/*
 * Checks that the control table's order, names and indexes agree, and that captions and visibility
 * start from their initial values when the model opens.
 */
#include "form/control_model.h"

#include <gtest/gtest.h>

#include "form/controls.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

TEST(Controls, TableOrderMatchesNames) {
  ASSERT_EQ(all_controls().size(), control_count);
  EXPECT_EQ(control_name(control::图片框1), "图片框1");
  EXPECT_EQ(control_name(control::线程8得分), "线程8得分");
  EXPECT_EQ(control_name(control::时钟2), "时钟2");
  // An index is the position in the table, so moving an entry has to move its index too.
  for (std::size_t i = 0; i < control_count; ++i) {
    EXPECT_EQ(index_of(all_controls()[i]), i);
  }
}

TEST(ControlModel, StartsWithInitialCaptionsAndClosesToEmpty) {
  open_control_model(nullptr);
  EXPECT_EQ(get_caption(control::标签5), "准备就绪"_gbk);
  EXPECT_EQ(get_caption(control::线程1得分), text("0"));
  EXPECT_TRUE(get_caption(control::标签30).empty());
  EXPECT_TRUE(is_visible(control::按钮1));
  EXPECT_FALSE(is_visible(control::按钮2));
  set_caption(control::标签30, text("8"));
  EXPECT_EQ(get_caption(control::标签30), text("8"));
  close_control_model();
  // Once the model is closed, this write is dropped and the read gives an empty text, not "8".
  set_caption(control::标签30, text("4"));
  EXPECT_TRUE(get_caption(control::标签30).empty());
}

}  // namespace
}  // namespace talmeric
