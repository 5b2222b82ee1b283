// An output stream's path as a line of small steps, built once when the run is set up: a
// stage takes one item (a picture, a block of samples), hands zero or more on to the next,
// and at the end of the stream hands on what it still holds. Adding a step to a path is one
// stage class and one line where the path is built.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvina::engine {

template <class Item> class Stage {
public:
    virtual ~Stage() = default;
    // Takes one item; what it makes goes on through Emit.
    virtual void Take(Item& item) = 0;
    // The end of the stream: hands on what it holds. The stages before it have flushed.
    virtual void Flush() {}
    virtual const char* Name() const = 0;

    void SetNext(Stage* next) { next_ = next; }

protected:
    void Emit(Item& item) {
        if (next_)
            next_->Take(item);
    }

private:
    Stage* next_ = nullptr; // the chain owns every stage
};

template <class Item> class StageChain {
public:
    // Appends a stage made from `args`; the last one added is the end of the path.
    template <class S, class... Args> S& Add(Args&&... args) {
        auto stage = std::make_unique<S>(std::forward<Args>(args)...);
        S& added = *stage;
        if (!stages_.empty())
            stages_.back()->SetNext(&added);
        stages_.push_back(std::move(stage));
        return added;
    }
    bool Empty() const { return stages_.empty(); }
    // Ends every stage (and a stage's thread) before what they work with goes.
    void Clear() { stages_.clear(); }
    void Take(Item& item) {
        if (!stages_.empty())
            stages_.front()->Take(item);
    }
    // Each stage in order, so that what one hands on at the end reaches the later ones
    // before they flush themselves.
    void Flush() {
        for (auto& stage : stages_)
            stage->Flush();
    }
    // The path as "name > name > ...", for the log and the tests.
    std::string Describe() const {
        std::string text;
        for (const auto& stage : stages_)
            text += (text.empty() ? "" : " > ") + std::string(stage->Name());
        return text;
    }

private:
    std::vector<std::unique_ptr<Stage<Item>>> stages_;
};

} // namespace corvina::engine
