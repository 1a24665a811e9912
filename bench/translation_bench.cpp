// One lookup of a message with two arguments through the process catalogue,
// as a progress line is translated every frame.
#include "editor/ui/foundation/translate.h"

#include <benchmark/benchmark.h>

namespace {

void BM_TrMessageTwoArguments(benchmark::State& state) {
    using editor::settings::UiLanguage;
    const editor::i18n::UiMessage message =
        editor::i18n::UiMessage("tempo-anchor-bpm-at-tick").with("tick", 1920u).with("bar", 2u);
    const auto language = state.range(0) == 0 ? UiLanguage::English : UiLanguage::Vietnamese;
    if (editor::ui::foundation::tr_message(language, message) == message.id) {
        state.SkipWithError("the message is missing from the catalogue");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(editor::ui::foundation::tr_message(language, message));
    }
}
BENCHMARK(BM_TrMessageTwoArguments)->Arg(0)->Arg(1);

} // namespace
