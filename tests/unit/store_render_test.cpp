// Writing copies untouched normal-form lines and groups as read; the bytes
// must be the same as writing every entry line by line, whatever was put.
// The line-by-line writing is a plain model of the store
// (tests/support/store_model.h): the whole file parsed into one list, puts
// applied to it as the store's rules say.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/store_model.h"
#include "tests/support/store_output.h"
#include "tests/support/temp_files.h"
#include "update/update.h"

namespace {

using testing_support::modelOf;
using testing_support::putInModel;
using testing_support::renderLineByLine;
using testing_support::selectInModel;
using testing_support::StoreModel;

TEST(StoreRendering, CopyingUntouchedGroupsGivesTheSameBytes) {
  // Mostly normal-form lines, with the odd line that is not, so that both
  // ways of writing a group are taken.
  const std::vector<std::string> lines = {"[A]\r\n",    "[b]\r\n",    "k = 1\r\n",  "K = 2\r\n",
                                          "x = y\r\n",  "; note\r\n", ";tight\r\n", "  k = 3\r\n",
                                          "k=4\r\n",    "k = 5\n",    "\r\n",       "[A] tail\r\n",
                                          "v =  6\r\n", "= 7\r\n",    "k\r\n"};
  const std::vector<std::u16string> names = {u"", u"A", u"B", u"C"};
  const std::vector<std::u16string> keys = {u"k", u"K", u"x", u"new"};
  std::mt19937 random(7);
  testing_support::TempFolder folder;
  for (int round = 0; round < 3000; ++round) {
    std::string content = round % 3 == 0 ? "" : "\xEF\xBB\xBF";
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      content += lines[random() % lines.size()];
    }
    const auto path = folder.write(u"render.prefs", content);
    update::Update store;
    update::openFile(store, testing_support::toText(path));
    StoreModel model = modelOf(content);
    bool put = false;
    const int calls = static_cast<int>(random() % 6);
    for (int i = 0; i < calls; ++i) {
      switch (random() % 3) {
        case 0: {
          const std::u16string& name = names[random() % names.size()];
          document::selectGroup(store.document, name);
          selectInModel(model, name);
          break;
        }
        case 1: {
          const std::u16string& key = keys[random() % keys.size()];
          const int value = static_cast<int>(random() % 8);
          document::putInt(store.document, key, value);
          putInModel(model, key, std::to_string(value));
          put = true;
          break;
        }
        default: {
          const std::u16string& key = keys[random() % keys.size()];
          document::putText(store.document, key, u"y");
          putInModel(model, key, "y");
          put = true;
          break;
        }
      }
    }
    const std::string expected = renderLineByLine(model);
    ASSERT_EQ(testing_support::shown(testing_support::renderPreferences(store)),
              testing_support::shown(expected))
        << testing_support::shown(content);
    ASSERT_EQ(update::wouldRewrite(store), put && expected != content)
        << testing_support::shown(content);
    ASSERT_EQ(update::commitFile(store), update::Outcome::Updated);
    ASSERT_EQ(testing_support::shown(testing_support::readBytes(path)),
              testing_support::shown(put ? expected : content))
        << testing_support::shown(content);
  }
}

}  // namespace
