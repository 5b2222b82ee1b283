// The output paths' building block: items pass the stages in order, a stage may hand on
// several items or none, and the end of the stream flushes the stages in order, so that what
// one still holds passes the later ones before they flush.
#include "engine/StageChain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvina::engine {
namespace {

using Trace = std::vector<std::string>;

// Hands each item on `copies` times, after noting it.
class Repeat : public Stage<int> {
public:
    Repeat(Trace& trace, int copies) : trace_(trace), copies_(copies) {}
    const char* Name() const override { return "repeat"; }
    void Take(int& item) override {
        trace_.push_back("repeat " + std::to_string(item));
        for (int i = 0; i < copies_; i++)
            Emit(item);
    }
    void Flush() override { trace_.push_back("repeat flushed"); }

private:
    Trace& trace_;
    int copies_;
};

// Holds items back in pairs; at the end hands on the one left over.
class Pairs : public Stage<int> {
public:
    explicit Pairs(Trace& trace) : trace_(trace) {}
    const char* Name() const override { return "pairs"; }
    void Take(int& item) override {
        if (held_ < 0) {
            held_ = item;
            return;
        }
        int sum = held_ + item;
        held_ = -1;
        Emit(sum);
    }
    void Flush() override {
        trace_.push_back("pairs flushed");
        if (held_ >= 0)
            Emit(held_);
        held_ = -1;
    }

private:
    Trace& trace_;
    int held_ = -1;
};

class Sink : public Stage<int> {
public:
    explicit Sink(Trace& trace) : trace_(trace) {}
    const char* Name() const override { return "sink"; }
    void Take(int& item) override { trace_.push_back("sink " + std::to_string(item)); }
    void Flush() override { trace_.push_back("sink flushed"); }

private:
    Trace& trace_;
};

TEST(StageChain, ItemsPassInOrderStagesMultiplyOrHoldAndTheEndFlushesInOrder) {
    Trace trace;
    StageChain<int> chain;
    EXPECT_TRUE(chain.Empty());
    chain.Add<Repeat>(trace, 2);
    chain.Add<Pairs>(trace);
    chain.Add<Sink>(trace);
    EXPECT_EQ(chain.Describe(), "repeat > pairs > sink");
    for (int item : {1, 5}) {
        int value = item;
        chain.Take(value);
    }
    chain.Flush();
    EXPECT_EQ(trace, (Trace{"repeat 1", "sink 2", "repeat 5", "sink 10", "repeat flushed",
                            "pairs flushed", "sink flushed"}));

    // A stage that hands on nothing ends the item's way there; what a flush hands on still
    // reaches the stages after it before they flush.
    trace.clear();
    StageChain<int> dropping;
    dropping.Add<Repeat>(trace, 0);
    dropping.Add<Sink>(trace);
    int value = 3;
    dropping.Take(value);
    EXPECT_EQ(trace, (Trace{"repeat 3"}));
    trace.clear();
    StageChain<int> holding;
    holding.Add<Pairs>(trace);
    holding.Add<Sink>(trace);
    holding.Take(value);
    holding.Flush();
    EXPECT_EQ(trace, (Trace{"pairs flushed", "sink 3", "sink flushed"}));
}

} // namespace
} // namespace corvina::engine
