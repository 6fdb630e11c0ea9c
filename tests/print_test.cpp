// The print sink: every message reaches each listener once, in the order they
// joined; a listener that left hears nothing more; developer prints are held
// back unless `developer` is set.
#include <gtest/gtest.h>

#include <string>

#include "cvar.h"
#include "print.h"

namespace {

std::string heard;

void First(const char* text) { heard += "1:" + std::string(text); }
void Second(const char* text) { heard += "2:" + std::string(text); }

TEST(PrintTest, ListenersHearEachMessageInOrderUntilRemoved) {
  heard.clear();
  ASSERT_TRUE(Print_AddListener(First));
  ASSERT_TRUE(Print_AddListener(Second));
  ASSERT_TRUE(Print_AddListener(First));  // already there: still once
  Con_Write("a%d\n", 1);
  Con_PrintQuiet("b\n");
  Print_RemoveListener(First);
  Con_Write("c\n");
  Print_RemoveListener(Second);
  Con_Write("d\n");
  EXPECT_EQ(heard, "1:a1\n2:a1\n1:b\n2:b\n2:c\n");
}

TEST(PrintTest, DeveloperPrintsNeedDeveloperSet) {
  heard.clear();
  ASSERT_TRUE(Print_AddListener(First));
  developer.value = 0;
  Con_DevPrint("hidden\n");
  developer.value = 1;
  Con_DevPrint("shown\n");
  developer.value = 0;
  Print_RemoveListener(First);
  EXPECT_EQ(heard, "1:shown\n");
}

TEST(PrintTest, TheTableRefusesListenersBeyondItsSize) {
  static std::string counts;
  counts.clear();
  TPrintListener many[] = {
      [](const char*) { counts += "a"; }, [](const char*) { counts += "b"; }, [](const char*) { counts += "c"; },
      [](const char*) { counts += "d"; }, [](const char*) { counts += "e"; }, [](const char*) { counts += "f"; },
      [](const char*) { counts += "g"; }, [](const char*) { counts += "h"; }, [](const char*) { counts += "i"; },
  };
  int added = 0;
  for (TPrintListener l : many) added += Print_AddListener(l) ? 1 : 0;
  EXPECT_LT(added, static_cast<int>(std::size(many)));
  Con_Write("x\n");
  EXPECT_EQ(static_cast<int>(counts.size()), added);  // the refused ones hear nothing
  for (TPrintListener l : many) Print_RemoveListener(l);
  Con_Write("y\n");
  EXPECT_EQ(static_cast<int>(counts.size()), added);
}

}  // namespace
