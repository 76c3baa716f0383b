// select/file_list_perftest.cpp - the selection's look-ups over many files: every append
// looks for a duplicate and every old archive entry for its stored name. The walk from the
// head that these replace is measured beside them for comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/common/wildcard.h"
#include "select/file_list.h"
#include "select/selection_rules.h"

namespace {

std::vector<std::string> sampleNames(size_t count) {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        names.push_back("src/module" + std::to_string(i % 97) + "/file" + std::to_string(i) +
                        ".cpp");
    }
    return names;
}

// Select every name, then look each one up by its stored name, as an update run does.
void BM_SelectAndLookUp(benchmark::State& state) {
    const std::vector<std::string> names = sampleNames(size_t(state.range(0)));
    selectionRules.archiveName[0] = '\0';
    for (auto _ : state) {
        FileList list;
        for (const std::string& name : names) addFoundFile(list, name.c_str(), FileEntry{});
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(findByStoredName(list, name.c_str()));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SelectAndLookUp)->Arg(3000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same work as a walk from the head for each append and each look-up.
void BM_SelectAndLookUpByWalking(benchmark::State& state) {
    const std::vector<std::string> names = sampleNames(size_t(state.range(0)));
    for (auto _ : state) {
        FileList list;
        for (const std::string& name : names) {
            const FileEntry* e = list.head;
            while (e && !sameName(e->name, name.c_str())) e = e->next;
            if (!e) appendEntry(list, name.c_str(), FileEntry{});
        }
        for (const std::string& name : names) {
            const FileEntry* e = list.head;
            while (e && !sameName(storedName(*e), name.c_str())) e = e->next;
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SelectAndLookUpByWalking)->Arg(3000)->Unit(benchmark::kMillisecond);

// The filter of a directory search: one pattern against many found names.
void BM_MatchFileName(benchmark::State& state) {
    const std::vector<std::string> names = sampleNames(4096);
    for (auto _ : state) {
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(matchFileName("*le1*[0-5].c?p", name.c_str() + 14));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_MatchFileName);

}  // namespace
