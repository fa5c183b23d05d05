/*
 * Turns a checked module, or the message of a failed check, into a compact byte string and back.
 * Writer and Reader are mirror images: the bytes carry no field names or tags to resynchronise on,
 * so both must visit the same fields in the same order, and a change to one needs the same change
 * in the other. Both number strings, type nodes and type constructors as they go, and these tables
 * run on from the renamed part into the typed part. interfaceOnly works in memory instead, copying
 * the parts of a module that the byte form also carries.
 */
#include "Haskell/Interface.hpp"

#include "Haskell/TypeSharing.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace kovra::haskell {

namespace {

// Numbers are unsigned LEB128 (signed ones zigzag-encoded first); a string is written once and
// referred to by its number afterwards; a type node or type constructor likewise. A reference is
// 0 for null, 1 for a new item that follows, n + 2 for the item numbered n.

class Writer {
public:
    // Holds raw bytes, zero bytes included, so its length must be taken from size().
    std::string out;

    // Writes the low seven bits first, with the high bit set while more follow: 300 becomes the
    // bytes 0xAC 0x02.
    void u(std::uint64_t v) {
        while (v >= 0x80) {
            out.push_back(static_cast<char>((v & 0x7f) | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<char>(v));
    }
    // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative numbers stay short; written
    // directly, -1 would take ten bytes.
    void i(std::int64_t v) { u((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)); }
    void b(bool v) { u(v ? 1 : 0); }
    // A string has no null, so its references are one lower than those of types: 0 announces a new
    // string and n + 1 repeats number n. Writing "a", "b", "a" gives 0 1 a, 0 1 b, 1.
    void s(const std::string& v) {
        auto it = strings_.find(v);
        if (it != strings_.end()) {
            u(it->second + 1);
            return;
        }
        u(0);
        u(v.size());
        out += v;
        // The size is taken before the insertion, so numbers start at 0 and match the positions in
        // the Reader's vector.
        strings_.emplace(v, strings_.size());
    }
    void strs(const std::vector<std::string>& vs) {
        u(vs.size());
        for (const auto& v : vs) s(v);
    }
    void pos(const Pos& p) {
        i(p.line);
        i(p.col);
    }
    void orig(const OrigName& n) {
        s(n.module);
        s(n.name);
    }
    void fixity(const Fixity& f) {
        u(static_cast<std::uint64_t>(f.assoc));
        i(f.prec);
    }

    // Kinds are written out in full each time, without numbering. Reader::kind tests for the plain
    // numbers 1, 2 and 3, so the order star, function, variable of the tags is part of the format.
    void kind(const Kind& k) {
        if (!k) {
            u(0);
            return;
        }
        u(static_cast<std::uint64_t>(k->tag) + 1);
        switch (k->tag) {
        case KindNode::Tag::Star: break;
        case KindNode::Tag::Fun:
            kind(k->from);
            kind(k->to);
            break;
        case KindNode::Tag::Var: i(k->var); break;
        }
    }

    // Recursion follows the nesting of a type (a few levels in the base library).
    void ty(const Ty& t) {
        if (!t) {
            u(0);
            return;
        }
        // Nodes are recognised by address, not by structure: two equal types held in separate
        // nodes are written twice.
        if (auto it = types_.find(t.get()); it != types_.end()) {
            u(it->second + 2);
            return;
        }
        u(1);
        const TypeNode& n = *t;
        u(static_cast<std::uint64_t>(n.tag));
        switch (n.tag) {
        case TypeNode::Tag::Var:
            // The id goes out as it is; the Reader replaces positive ones by fresh variables.
            i(n.var.id);
            s(n.var.name);
            b(n.var.rigid);
            break;
        case TypeNode::Tag::Con: tyCon(n.con); break;
        case TypeNode::Tag::Ap:
            ty(n.fun);
            ty(n.arg);
            break;
        case TypeNode::Tag::Gen: i(n.gen); break;
        // Arguments and expansion are both stored, so the reading side does not have to expand the
        // synonym again.
        case TypeNode::Tag::Syn:
            tyCon(n.con);
            u(n.synArgs.size());
            for (const Ty& a : n.synArgs) ty(a);
            ty(n.expansion);
            break;
        }
        // The number is given only after the parts are written, and the Reader counts the same
        // way. For an application of two new constructor nodes, the function gets 0, the argument
        // 1 and the application 2, which a later use writes as 4. It also means that a type must
        // not contain itself, or the recursion would not end.
        types_.emplace(t.get(), types_.size());
    }

    // Works like ty with a numbering of its own, so the same number can stand for a type and for a
    // type constructor.
    void tyCon(const TyCon& c) {
        if (!c) {
            u(0);
            return;
        }
        if (auto it = tyCons_.find(c.get()); it != tyCons_.end()) {
            u(it->second + 2);
            return;
        }
        u(1);
        s(c->module);
        s(c->name);
        kind(c->kind);
        u(static_cast<std::uint64_t>(c->sort));
        i(c->arity);
        u(c->dataCons.size());
        // Only names, arities and field names are written for the data constructors, not their
        // argument types, so a recursive data type does not lead back to itself here.
        for (const DataConInfo& d : c->dataCons) {
            s(d.name);
            i(d.arity);
            strs(d.fields);
        }
        // A null right-hand side is written as a plain 0 by ty.
        ty(c->synRhs);
        tyCons_.emplace(c.get(), tyCons_.size());
    }

    void pred(const Pred& p) {
        s(p.clsModule);
        s(p.cls);
        ty(p.type);
    }
    void preds(const std::vector<Pred>& ps) {
        u(ps.size());
        for (const Pred& p : ps) pred(p);
    }
    void scheme(const Scheme& sc) {
        strs(sc.names);
        preds(sc.context);
        ty(sc.type);
    }

    void entity(const Entity& e) {
        u(static_cast<std::uint64_t>(e.kind));
        orig(e.name);
        orig(e.parent);
        // The flag tells the Reader whether a fixity follows; without it the position would be
        // read as one.
        b(e.fixity.has_value());
        if (e.fixity) fixity(*e.fixity);
        pos(e.pos);
        s(e.file);
    }
    void entities(const std::vector<Entity>& es) {
        u(es.size());
        for (const Entity& e : es) entity(e);
    }

    // The lists of entities must come before the two indexes, because the Reader checks the
    // positions in an index against the size of the list already read.
    void renamed(const RenamedModule& m) {
        s(m.name);
        s(m.file);
        b(m.baseLibrary);
        b(m.flags.emptyDataDecls);
        b(m.flags.extendedDefaultRules);
        b(m.flags.monomorphismRestriction);
        strs(m.imports);
        strs(m.reached);
        entities(m.defined);
        entities(m.exports);
        u(m.fixities.size());
        for (const FixityDecl& f : m.fixities) {
            s(f.op);
            fixity(f.fixity);
            pos(f.pos);
        }
        u(m.definedIndex.size());
        for (const auto& [key, index] : m.definedIndex) {
            b(key.first);
            s(key.second);
            u(index);
        }
        // Sorted by key, so that the same module always gives the same bytes.
        std::vector<const std::pair<const std::string, std::vector<std::size_t>>*> exports;
        // Pointers to the entries are collected and sorted, so the keys and position lists
        // themselves are not copied.
        for (const auto& e : m.exportIndex) exports.push_back(&e);
        std::sort(exports.begin(), exports.end(), [](auto* a, auto* b) { return a->first < b->first; });
        u(exports.size());
        for (const auto* e : exports) {
            s(e->first);
            u(e->second.size());
            for (std::size_t x : e->second) u(x);
        }
    }

    void classInfo(const ClassInfo& c) {
        orig(c.name);
        u(c.supers.size());
        for (const OrigName& o : c.supers) orig(o);
        kind(c.kind);
        s(c.paramName);
        u(c.methods.size());
        for (const auto& [name, sc] : c.methods) {
            s(name);
            scheme(sc);
        }
        strs(c.defaults);
    }

    void typed(const TypedModule& t) {
        s(t.name);
        u(t.tyCons.size());
        for (const auto& [name, c] : t.tyCons) {
            s(name);
            tyCon(c);
        }
        u(t.classes.size());
        for (const auto& [name, c] : t.classes) {
            s(name);
            // classInfo has no form for null, unlike ty and tyCon, so a flag goes in front.
            b(c != nullptr);
            if (c) classInfo(*c);
        }
        u(t.instances.size());
        for (const Instance& in : t.instances) {
            strs(in.names);
            preds(in.context);
            pred(in.head);
            s(in.module);
            s(in.file);
            pos(in.pos);
        }
        u(t.values.size());
        for (const ValueType& v : t.values) {
            s(v.name);
            u(static_cast<std::uint64_t>(v.kind));
            scheme(v.type);
            orig(v.parent);
        }
        u(t.valueIndex.size());
        for (const auto& [name, index] : t.valueIndex) {
            s(name);
            u(index);
        }
    }

private:
    // In all three tables the next number is the current size, so entries must not be removed
    // while writing.
    std::unordered_map<std::string, std::size_t> strings_;
    // The keys are bare addresses that keep nothing alive. The module must outlive the Writer,
    // since a new node at a reused address would be taken for the old one.
    std::unordered_map<const TypeNode*, std::size_t> types_;
    std::unordered_map<const TyConInfo*, std::size_t> tyCons_;
};

// Rebuilds the values from the bytes, filling its tables in the order in which the Writer numbered
// the items. Malformed input ends in bad(), so the methods return plain values and their callers
// have no error to pass on. The input is only viewed and must live as long as the Reader; the
// strings handed out are copies.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    // Lets readInterface refuse input that has bytes left over after the module.
    bool atEnd() const { return at_ == in_.size(); }

    std::uint64_t u() {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            // Both tests come before the byte is used. The tenth byte has shift 63; an eleventh
            // would need a shift wider than the type, which is undefined in C++.
            if (at_ >= in_.size() || shift > 63) bad();
            unsigned char c = static_cast<unsigned char>(in_[at_++]);
            v |= static_cast<std::uint64_t>(c & 0x7f) << shift;
            if (!(c & 0x80)) return v;
        }
    }
    // Undoes the zigzag: 3 gives 1 ^ -1, which is -2, and 4 gives 2 ^ 0, which is 2.
    std::int64_t i() {
        std::uint64_t v = u();
        return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    }
    int i32() { return static_cast<int>(i()); }
    bool b() { return u() != 0; }
    // Used ahead of the resizes, so that a wrong length cannot ask for more elements than the
    // input has bytes.
    std::size_t count() {
        std::uint64_t n = u();
        if (n > in_.size()) bad();  // every item takes at least a byte
        return static_cast<std::size_t>(n);
    }
    // Callers pass the highest enumerator they accept. One added after it is refused until the
    // limit at the call is changed too, and the numbers themselves are part of the format, so
    // reordering an enumeration changes the meaning of stored bytes.
    template <class E>
    E enumValue(std::uint64_t limit) {
        std::uint64_t v = u();
        if (v > limit) bad();
        return static_cast<E>(v);
    }
    std::string s() {
        std::uint64_t r = u();
        if (r > 0) {
            // Only strings already read can be referred to.
            if (r - 1 >= strings_.size()) bad();
            return strings_[r - 1];
        }
        std::size_t n = count();
        // Written as a subtraction because at_ never exceeds the size, whereas a sum of at_ and n
        // might wrap around.
        if (in_.size() - at_ < n) bad();
        strings_.emplace_back(in_.substr(at_, n));
        at_ += n;
        return strings_.back();
    }
    std::vector<std::string> strs() {
        std::vector<std::string> r(count());
        for (auto& x : r) x = s();
        return r;
    }
    Pos pos() {
        Pos p;
        p.line = i32();
        p.col = i32();
        return p;
    }
    OrigName orig() {
        OrigName n;
        n.module = s();
        n.name = s();
        return n;
    }
    Fixity fixity() {
        Fixity f;
        f.assoc = enumValue<Assoc>(static_cast<std::uint64_t>(Assoc::None));
        f.prec = i32();
        return f;
    }

    Kind kind() {
        std::uint64_t tag = u();
        switch (tag) {
        case 0: return nullptr;
        case 1: return kStar();
        case 2: {
            // Two statements fix the order of reading. As arguments of one call, the two parts
            // could be read in either order, since C++ leaves that open.
            Kind from = kind();
            Kind to = kind();
            return kFun(std::move(from), std::move(to));
        }
        case 3: return kVar(i32());
        }
        // A tag above 3 ends here.
        bad();
    }

    Ty ty() {
        std::uint64_t r = u();
        if (r == 0) return nullptr;
        if (r >= 2) {
            // A node enters the table only when complete, so a reference to a later node or to the
            // one being read is refused, and the types built here cannot contain themselves.
            if (r - 2 >= types_.size()) bad();
            return types_[r - 2];
        }
        auto n = std::make_shared<TypeNode>();
        n->tag = enumValue<TypeNode::Tag>(static_cast<std::uint64_t>(TypeNode::Tag::Syn));
        switch (n->tag) {
        case TypeNode::Tag::Var: {
            std::int64_t id = i();
            std::string name = s();
            bool rigid = b();
            // Positive ids belong to the run that wrote them and could clash with variables of
            // this one. Each gets a fresh id at its first occurrence and keeps it for the whole
            // reading: ids 7, 9, 7 become two new variables, the first and third the same. Ids of
            // 0 or below are kept.
            if (id > 0) {
                auto it = vars_.find(id);
                if (it == vars_.end()) it = vars_.emplace(id, freshTyVar().id).first;
                id = it->second;
            }
            n->var = TyVar{id, std::move(name), rigid};
            break;
        }
        case TypeNode::Tag::Con: n->con = tyCon(); break;
        case TypeNode::Tag::Ap:
            n->fun = ty();
            n->arg = ty();
            break;
        case TypeNode::Tag::Gen: n->gen = i32(); break;
        case TypeNode::Tag::Syn:
            n->con = tyCon();
            n->synArgs.resize(count());
            for (Ty& a : n->synArgs) a = ty();
            n->expansion = ty();
            break;
        }
        // Must come after the parts have been read, as in Writer::ty; pushed earlier, the node
        // would take the number of its first new part.
        types_.push_back(n);
        return types_.back();
    }

    // One number gives one shared object within a reading, but another Reader builds objects of
    // its own for the same constructor.
    TyCon tyCon() {
        std::uint64_t r = u();
        if (r == 0) return nullptr;
        if (r >= 2) {
            if (r - 2 >= tyCons_.size()) bad();
            return tyCons_[r - 2];
        }
        auto c = std::make_shared<TyConInfo>();
        c->module = s();
        c->name = s();
        c->kind = kind();
        c->sort = enumValue<TyConInfo::Sort>(static_cast<std::uint64_t>(TyConInfo::Sort::Primitive));
        c->arity = i32();
        c->dataCons.resize(count());
        for (DataConInfo& d : c->dataCons) {
            d.name = s();
            d.arity = i32();
            d.fields = strs();
        }
        c->synRhs = ty();
        // Entered after the kind and the synonym's right-hand side, to match the point where the
        // Writer gives the number.
        tyCons_.push_back(c);
        return tyCons_.back();
    }

    Pred pred() {
        Pred p;
        p.clsModule = s();
        p.cls = s();
        p.type = ty();
        return p;
    }
    std::vector<Pred> preds() {
        std::vector<Pred> r(count());
        for (Pred& p : r) p = pred();
        return r;
    }
    Scheme scheme() {
        Scheme sc;
        sc.names = strs();
        sc.context = preds();
        sc.type = ty();
        return sc;
    }

    Entity entity() {
        Entity e;
        e.kind = enumValue<EntityKind>(static_cast<std::uint64_t>(EntityKind::Class));
        e.name = orig();
        e.parent = orig();
        // Without the flag the optional stays empty and no fixity is read.
        if (b()) e.fixity = fixity();
        e.pos = pos();
        e.file = s();
        return e;
    }
    std::vector<Entity> entities() {
        std::vector<Entity> r(count());
        for (Entity& e : r) e = entity();
        return r;
    }

    std::shared_ptr<const RenamedModule> renamed() {
        auto m = std::make_shared<RenamedModule>();
        m->name = s();
        m->file = s();
        m->baseLibrary = b();
        m->flags.emptyDataDecls = b();
        m->flags.extendedDefaultRules = b();
        m->flags.monomorphismRestriction = b();
        m->imports = strs();
        m->reached = strs();
        m->defined = entities();
        m->exports = entities();
        // The list gets its full size first and its elements are then filled in place, the pattern
        // used for most lists here.
        m->fixities.resize(count());
        for (FixityDecl& f : m->fixities) {
            f.op = s();
            f.fixity = fixity();
            f.pos = pos();
        }
        for (std::size_t n = count(); n > 0; --n) {
            // Flag and name are read into locals so that index is the only read among the
            // arguments below, whose order of evaluation is not fixed.
            bool value = b();
            std::string name = s();
            m->definedIndex.emplace(std::make_pair(value, std::move(name)), index(m->defined.size()));
        }
        for (std::size_t n = count(); n > 0; --n) {
            std::string key = s();
            std::vector<std::size_t> is(count());
            // Positions refer to the exports read above, so the list must already have its final
            // size.
            for (std::size_t& x : is) x = index(m->exports.size());
            m->exportIndex.emplace(std::move(key), std::move(is));
        }
        return m;
    }

    ClassInfoP classInfo() {
        auto c = std::make_shared<ClassInfo>();
        c->name = orig();
        c->supers.resize(count());
        for (OrigName& o : c->supers) o = orig();
        c->kind = kind();
        c->paramName = s();
        c->methods.resize(count());
        for (auto& [name, sc] : c->methods) {
            name = s();
            sc = scheme();
        }
        c->defaults = strs();
        return c;
    }

    std::shared_ptr<const TypedModule> typed() {
        auto t = std::make_shared<TypedModule>();
        t->name = s();
        for (std::size_t n = count(); n > 0; --n) {
            // The name must be read before the constructor that follows it, hence the local.
            std::string name = s();
            t->tyCons.emplace(std::move(name), tyCon());
        }
        for (std::size_t n = count(); n > 0; --n) {
            std::string name = s();
            // The conditional reads the flag first and goes on to the class only when it is set;
            // otherwise the name is entered with a null pointer.
            t->classes.emplace(std::move(name), b() ? classInfo() : nullptr);
        }
        t->instances.resize(count());
        for (Instance& in : t->instances) {
            in.names = strs();
            in.context = preds();
            in.head = pred();
            in.module = s();
            in.file = s();
            in.pos = pos();
        }
        t->values.resize(count());
        for (ValueType& v : t->values) {
            v.name = s();
            v.kind = enumValue<EntityKind>(static_cast<std::uint64_t>(EntityKind::Class));
            v.type = scheme();
            v.parent = orig();
        }
        for (std::size_t n = count(); n > 0; --n) {
            std::string name = s();
            // A position is accepted only if it lies within the values just read.
            t->valueIndex.emplace(std::move(name), index(t->values.size()));
        }
        return t;
    }

private:
    std::string_view in_;
    std::size_t at_ = 0;
    // In these three tables an item's position is its number, so they only grow.
    std::vector<std::string> strings_;
    std::vector<Ty> types_;
    std::vector<TyCon> tyCons_;
    // From the ids in the input to the fresh ones that replace them; it belongs to one reading.
    std::map<std::int64_t, std::int64_t> vars_;

    // Reads a position in a list of the given size. With an empty list there is no valid position,
    // so any number is refused.
    std::size_t index(std::size_t size) {
        std::uint64_t x = u();
        if (x >= size) bad();
        return static_cast<std::size_t>(x);
    }
    // Does not return, which is why kind() can end in a call of it without a value.
    [[noreturn]] static void bad() { internalError("readInterface: malformed interface"); }
};

}  // namespace

// A failed check is a result too: the leading flag is then 0 and only the message follows. For a
// module the renamed form is required, while the typed form may be absent and has a flag of its
// own.
std::string writeInterface(const Error<CheckedModuleP>& module) {
    Writer w;
    w.b(module.isOk());
    if (module.isFail()) {
        w.s(module.message());
        return w.out;
    }
    const CheckedModuleP& m = module.value();
    if (!m || !m->renamed) internalError("writeInterface: a module without its renamed form");
    w.renamed(*m->renamed);
    w.b(m->typed != nullptr);
    if (m->typed) w.typed(*m->typed);
    return w.out;
}

// Builds a new module from the fields named here and leaves any other field at its default. A
// field that users of an interface need must therefore be added here as well as to Writer and
// Reader.
CheckedModuleP interfaceOnly(const CheckedModule& module) {
    if (!module.renamed) internalError("interfaceOnly: a module without its renamed form");
    const RenamedModule& r = *module.renamed;
    auto renamed = std::make_shared<RenamedModule>();
    renamed->name = r.name;
    renamed->file = r.file;
    renamed->baseLibrary = r.baseLibrary;
    renamed->flags = r.flags;
    renamed->imports = r.imports;
    renamed->reached = r.reached;
    renamed->defined = r.defined;
    renamed->exports = r.exports;
    renamed->fixities = r.fixities;
    renamed->definedIndex = r.definedIndex;
    renamed->exportIndex = r.exportIndex;
    // Stays null when the module has no typed form.
    std::shared_ptr<TypedModule> typed;
    if (const TypedModule* t = module.typed.get()) {
        typed = std::make_shared<TypedModule>();
        typed->name = t->name;
        typed->tyCons = t->tyCons;
        typed->classes = t->classes;
        // One object serves the instances and the values, so that types occurring in both pass
        // through the same sharing. The type constructors and classes are copied without it.
        TypeSharing sharing;
        typed->instances = t->instances;
        for (Instance& i : typed->instances) {
            for (Pred& p : i.context) p = sharing.share(p);
            i.head = sharing.share(i.head);
        }
        typed->values = t->values;
        for (ValueType& v : typed->values) v.type = sharing.share(v.type);
        typed->valueIndex = t->valueIndex;
    }
    return std::make_shared<const CheckedModule>(CheckedModule{renamed, typed});
}

// Tells two kinds of failure apart: a recorded failure of the check comes back as a Fail with its
// message, while malformed bytes are an internal error.
Error<CheckedModuleP> readInterface(std::string_view bytes) {
    Reader r(bytes);
    if (!r.b()) {
        std::string message = r.s();
        if (!r.atEnd()) internalError("readInterface: malformed interface");
        return Fail(std::move(message));
    }
    auto renamed = r.renamed();
    // Must follow the renamed part on the same Reader, because the typed part refers back to
    // strings numbered there.
    std::shared_ptr<const TypedModule> typed = r.b() ? r.typed() : nullptr;
    if (!r.atEnd()) internalError("readInterface: malformed interface");
    return CheckedModuleP(std::make_shared<const CheckedModule>(CheckedModule{renamed, typed}));
}

}  // namespace kovra::haskell
