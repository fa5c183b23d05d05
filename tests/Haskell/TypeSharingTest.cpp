#include <gtest/gtest.h>

#include <vector>

#include "Haskell/TypeSharing.hpp"

using namespace kovra;
using namespace kovra::haskell;

namespace {

TyCon con(const std::string& name, int arity) {
    auto c = std::make_shared<TyConInfo>();
    c->module = "M";
    c->name = name;
    c->arity = arity;
    c->kind = kStarN(arity);
    return c;
}

// Equal structures become one node; a difference anywhere (constructor, variable, Gen index,
// synonym) keeps types apart; every shared type equals its original.
TEST(TypeSharing, OneNodeForEachStructure) {
    const TyCon intC = con("Int", 0), maybeC = con("Maybe", 1), otherInt = con("Int", 0);
    auto listSyn = std::make_shared<TyConInfo>(*con("L", 1));
    listSyn->sort = TyConInfo::Sort::Synonym;
    listSyn->synRhs = tList(tGen(0));
    const TyVar a = freshTyVar("a"), b = freshTyVar("a");
    auto fresh = [&] {
        return std::vector<Ty>{tFun(tCon(intC), tList(tCon(intC))),       // 0
                               tAp(tCon(maybeC), tVar(a)),                 // 1
                               tAp(tCon(maybeC), tVar(b)),                 // 2: another variable
                               tAp(tCon(maybeC), tGen(1)),                 // 3
                               tAp(tCon(maybeC), tGen(2)),                 // 4
                               tCon(otherInt),                             // 5: another constructor
                               tSyn(listSyn, {tCon(intC)}),                // 6
                               tList(tCon(intC))};                         // 7: the expansion of 6
    };
    const std::vector<Ty> first = fresh(), second = fresh();
    TypeSharing sharing;
    std::vector<Ty> s1, s2;
    for (const Ty& t : first) s1.push_back(sharing.share(t));
    for (const Ty& t : second) s2.push_back(sharing.share(t));
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(s1[i], s2[i]) << i;
        EXPECT_TRUE(equalType(s1[i], first[i])) << i;
        EXPECT_EQ(showType(s1[i], Qualify::Qualified), showType(first[i], Qualify::Qualified)) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(s1[i], s1[j]) << i << " " << j;
    }
    EXPECT_EQ(s1[0]->arg, s1[7]);                    // shared parts
    EXPECT_EQ(s1[6]->expansion, s1[7]);              // a synonym's expansion too
    EXPECT_EQ(s1[6]->tag, TypeNode::Tag::Syn);       // the synonym as written stays
    EXPECT_EQ(sharing.share(s1[0]), s1[0]);          // a shared type is its own shared form

    Scheme sc{{"x"}, {Pred{"Prelude", "Eq", tGen(0)}}, tFun(tGen(0), tCon(intC))};
    Scheme shared = sharing.share(sc);
    EXPECT_TRUE(equalScheme(shared, sc));
    EXPECT_EQ(shared.names, sc.names);
    EXPECT_EQ(shared.context[0].type, shared.type->fun->arg);
}

// A spine as long as its input (a function of 200,000 arguments) is shared without recursion.
TEST(TypeSharing, LongSpines) {
    const TyCon intC = con("Int", 0);
    std::vector<Ty> args(200000, tCon(intC));
    const Ty long1 = tFuns(args, tCon(intC)), long2 = tFuns(args, tCon(intC));
    TypeSharing sharing;
    const Ty s1 = sharing.share(long1);
    EXPECT_EQ(sharing.share(long2), s1);
    EXPECT_TRUE(equalType(s1, long1));
}

}  // namespace
