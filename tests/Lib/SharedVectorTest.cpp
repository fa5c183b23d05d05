// Copies of a shared vector behave as values: a change through one copy never shows in another,
// whatever operation makes it, and reading never copies the buffer.
#include "Lib/SharedVector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

namespace kovra {
namespace {

using V = SharedVector<std::string>;
using Plain = std::vector<std::string>;

// Three vectors share one buffer before each change. Afterwards the changed one must hold the
// expected elements, and the two others must still hold a, b, c.
TEST(SharedVector, AChangeThroughOneCopyLeavesTheOthers) {
    struct Case {
        const char* what;
        std::function<void(V&)> change;
        Plain expected;
    };
    // Some cases take an iterator from the still shared buffer and then change the vector, so the
    // position must carry over to the new buffer: begin() + 2 still means between b and c. When a
    // vector is inserted into itself, the copy w keeps the source range alive.
    const Case cases[] = {
        {"push_back", [](V& v) { v.push_back("d"); }, {"a", "b", "c", "d"}},
        {"emplace_back", [](V& v) { v.emplace_back(2, 'e'); }, {"a", "b", "c", "ee"}},
        {"pop_back", [](V& v) { v.pop_back(); }, {"a", "b"}},
        {"write through []", [](V& v) { v[1] = "x"; }, {"a", "x", "c"}},
        {"write through front and back", [](V& v) { v.front() = "x", v.back() = "y"; }, {"x", "b", "y"}},
        {"insert in front", [](V& v) { v.insert(v.begin(), "z"); }, {"z", "a", "b", "c"}},
        {"insert at a position read before", [](V& v) { v.insert(std::as_const(v).begin() + 2, "z"); }, {"a", "b", "z", "c"}},
        {"insert a range of itself", [](V& v) { const V w = v; v.insert(v.end(), w.begin(), w.end()); },
         {"a", "b", "c", "a", "b", "c"}},
        {"erase one", [](V& v) { v.erase(std::as_const(v).begin()); }, {"b", "c"}},
        {"erase a range", [](V& v) { v.erase(v.begin() + 1, v.end()); }, {"a"}},
        {"remove_if and erase",
         [](V& v) { v.erase(std::remove_if(v.begin(), v.end(), [](const std::string& s) { return s == "b"; }), v.end()); },
         {"a", "c"}},
        {"sort through the iterators", [](V& v) { std::sort(v.rbegin(), v.rend()); }, {"c", "b", "a"}},
        {"clear", [](V& v) { v.clear(); }, {}},
        {"assign a plain vector", [](V& v) { v = Plain{"q"}; }, {"q"}},
    };
    for (const auto& c : cases) {
        const V original{"a", "b", "c"};
        V copy = original;
        V other = original;
        c.change(copy);
        EXPECT_EQ(copy.vec(), c.expected) << c.what;
        EXPECT_EQ(original.vec(), (Plain{"a", "b", "c"})) << c.what;
        EXPECT_EQ(other.vec(), (Plain{"a", "b", "c"})) << c.what;
        // A copy alone with its buffer changes it in place.
        const Plain* before = &copy.vec();
        // The clear case leaves no last element to write to.
        if (!copy.empty()) {
            copy.back() += "!";
            EXPECT_EQ(&copy.vec(), before) << c.what;
        }
    }
}

TEST(SharedVector, CopiesAndReadsShareOneBuffer) {
    V v{"a", "b"};
    const V copy = v;
    // Equal addresses show that no buffer was copied. v is not const, so std::as_const is needed
    // to select the read-only access; the plain one hands out writable elements.
    EXPECT_EQ(&copy.vec(), &std::as_const(v).vec());
    std::string all;
    for (const auto& s : std::as_const(v)) all += s;
    const Plain& plain = v;  // the conversion reads in place
    // The loop collected "ab"; front, copy[1] and back add a, b and b.
    EXPECT_EQ(all + plain.front() + copy[1] + copy.back(), "ababb");
    EXPECT_EQ(&copy.vec(), &std::as_const(v).vec());
    EXPECT_TRUE(copy == v);
    v.push_back("c");
    // The push moved v to a buffer of its own, while copy still holds two elements.
    EXPECT_NE(&copy.vec(), &std::as_const(v).vec());
    EXPECT_FALSE(copy == v);
    // Equality goes by the elements, so a vector built separately compares equal.
    EXPECT_TRUE(copy == V(Plain{"a", "b"}));
    EXPECT_TRUE(V{}.empty());
    EXPECT_TRUE(V{} == V(Plain{}));
}

}  // namespace
}  // namespace kovra
