#pragma once
// For the tables of test cases that must hold every force field: a field added to TPotKind
// (core/Settings.h) fails each such table's check, which names it, until the table has a case
// for it.

#include "PotKindNames.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

/// Whether Kinds, the fields a table's cases use, include every field from 0 to
/// PotKindCount - 1 except those in Unneeded; the failure lists the fields missing.
inline testing::AssertionResult CoversEveryField(const std::set<int>& Kinds,
                                                 const std::set<int>& Unneeded = {}) {
    testing::AssertionResult Result = testing::AssertionSuccess();
    bool Missing = false;
    for (int Kind = 0; Kind < PotKindCount; ++Kind) {
        if (Kinds.count(Kind) || Unneeded.count(Kind))
            continue;
        if (!Missing)
            Result = testing::AssertionFailure() << "no case for field";
        Missing = true;
        const auto Named = std::find_if(std::begin(PotKindNames), std::end(PotKindNames),
                                        [&](const TPotKindName& N) { return N.Kind == Kind; });
        Result << " " << Kind << " ("
               << (Named != std::end(PotKindNames) ? Named->Name : "not in PotKindNames.h") << ")";
    }
    return Result;
}

/// The fields the cases of a table use, through KindOf(Case).
template <class Cases, class KindOfCase>
std::set<int> KindsOf(const Cases& Table, KindOfCase KindOf) {
    std::set<int> Kinds;
    for (const auto& Case : Table)
        Kinds.insert(int(KindOf(Case)));
    return Kinds;
}
