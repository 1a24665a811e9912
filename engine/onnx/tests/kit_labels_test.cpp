// The tiny voice's label files read as engine labels: the phones, notes and
// times their generator wrote.
#include "engine/onnx/tests/kit.h"

#include "engine/score/label_text.h"
#include "engine/score/phone_set.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// One expected row of a label file. The key stays empty for a pause, so a pause that came back as
// note 0 would not match.
struct Phone {
    std::string_view phoneme;
    std::optional<std::int64_t> key;
    std::int64_t start;
    std::int64_t end;
};

TEST(KitLabels, ReadAsTheirGeneratorWroteThem) {
    const struct {
        const char* file;
        std::vector<Phone> phones;
    } cases[] = {
        {"a4.lab", {{"pau", {}, 0, 2000000}, {"a", 69, 2000000, 12000000}, {"pau", {}, 12000000, 14000000}}},
        {"two_phrases.lab",
         {{"pau", {}, 0, 2000000},
          {"a", 69, 2000000, 7000000},
          {"pau", {}, 7000000, 10000000},
          {"a", 76, 10000000, 15000000},
          {"pau", {}, 15000000, 17000000}}},
        {"pauses.lab", {{"pau", {}, 0, 3000000}, {"pau", {}, 3000000, 5000000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = test_support::read_file(engine::onnx::kit::data_dir() / "labels" / c.file);
        const auto labels = engine::score::read_label_text(text, c.file);
        // The result is dereferenced from here on, so a failed read has to end the test.
        ASSERT_TRUE(labels) << labels.error().message();
        // The loop below runs to the label count and indexes both lists, so a longer result must
        // stop here before it reads past the expected rows.
        ASSERT_EQ(labels->size(), c.phones.size());
        for (std::size_t i = 0; i < labels->size(); ++i) {
            const engine::score::Label& label = (*labels)[i];
            // A label holds its phoneme as an index into PHONE_SET, so the name is looked up
            // before comparing.
            EXPECT_EQ(engine::score::PHONE_SET[label.phoneme], c.phones[i].phoneme) << i;
            EXPECT_EQ(label.note_midi(), c.phones[i].key) << i;
            EXPECT_EQ(label.start, c.phones[i].start) << i;
            EXPECT_EQ(label.end, c.phones[i].end) << i;
        }
    }
}

} // namespace
