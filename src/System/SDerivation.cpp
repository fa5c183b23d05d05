/*
 * Supplies the fixed claim rule, the labelled answer list and the status texts that the command
 * templates of the header use. The functions share no changing state: the rule is built once, on
 * first use, and handed out by reference. Failures of a name check are passed on as values.
 */
#include "System/SDerivation.hpp"

namespace kovra::core {

const Rule& claim_rule() {
    static const Rule r = [] {
        rulebase::TClause fact =
            rulebase::Cls<TermVar>({}, rulebase::Frm(tvequiv(), std::vector<Term>{lvar(0, 0, "a"), lvar(0, 1, "term")}));
        return rulebase::Inf<TermVar>({fact}, fact);
    }();
    return r;
}

std::vector<std::pair<std::string, Answer>> name_substs(const OpTable& precs, const std::vector<Answer>& answers,
                                                        bool confirm) {
    auto labels = rulebase::show_query(unparser::GenericLayoutPrinter{}, precs, answers);
    std::vector<std::pair<std::string, Answer>> r;
    for (std::size_t i = 0; i < answers.size(); ++i) r.emplace_back(labels[i], answers[i]);
    // A single answer thus becomes two items, so s_apply_rule asks instead of applying it at once;
    // an empty list stays empty. With 3 answers the label is " 4.   user defined", padded to two
    // digits.
    if (confirm && !answers.empty()) {
        std::size_t k = answers.size() + 1;
        r.emplace_back((k < 10 ? " " : "") + std::to_string(k) + ".   user defined", Answer{});
    }
    return r;
}

std::string simplifications_status(int n) { return n > 0 ? tactic_status(n) : "no simplifications"; }

std::string tactic_status(int n) { return std::to_string(n) + " simplifications"; }

std::string navigation_status(int index, int depth) {
    return "step " + std::to_string(index) + " of " + std::to_string(depth);
}

Validator name_validator(std::function<Error<bool>(const std::string&)> check) {
    return [check = std::move(check)](const std::string& s) -> Error<Unit> {
        auto r = check(s);
        // Only a failure rejects the name; the bool of a successful check is dropped.
        if (r.isFail()) return Fail(r.message());
        return Ok();
    };
}

std::string scope_prompt(ScopeRequest::Kind kind) {
    return kind == ScopeRequest::Kind::CaseIntro ? "mark the scope, then press Case Intro again"
                                                 : "mark the scope, then press Lambda Abstract again";
}

}  // namespace kovra::core
