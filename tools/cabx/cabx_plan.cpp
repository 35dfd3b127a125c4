// The plan of a set's extraction, made from its directories before the
// engine runs: every file once, the folder chain its data lies in (a
// folder, and the folders of later parts that continue it), the order in
// which the engine is asked for the files (the order their data lies, so
// that each folder is decoded once whatever the order of the directory),
// and the names the files get.
//
// A file continued into later parts is listed again there; an entry of a
// later part marked as continued from the part before is that file again
// when the part before lists an entry continued into this one with the
// same name, size and offset, and a file of its own otherwise (writers
// mark every file of a continued folder so, also those that begin in the
// later part).
#include "cabx.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

bool FromPrevious(const CabDirEntry &e)
{
    return e.folder == CABDIR_CONTINUED_FROM_PREV || e.folder == CABDIR_CONTINUED_PREV_AND_NEXT;
}

bool ToNext(const CabDirEntry &e)
{
    return e.folder == CABDIR_CONTINUED_TO_NEXT || e.folder == CABDIR_CONTINUED_PREV_AND_NEXT;
}

// The entries of a part read whole (an entry whose name has no end is not).
size_t WholeEntries(const CabDirectory &dir)
{
    return dir.entries.size() - (dir.fault == CABDIR_NAME_UNTERMINATED ? 1 : 0);
}

// Whether part p's first folder continues the last folder of part p - 1.
bool Continues(const CabxSet &set, size_t p)
{
    if (p == 0 || p >= set.parts.size()) return false;
    const CabDirectory &before = set.parts[p - 1].dir, &here = set.parts[p].dir;
    for (size_t i = 0; i < WholeEntries(before); i++)
        if (ToNext(before.entries[i])) return true;
    for (size_t i = 0; i < WholeEntries(here); i++)
        if (FromPrevious(here.entries[i])) return true;
    return false;
}

// The folder chains of the set: chains[p][f] for folder f of part p, and
// chains[p][folderCount] for entries that name no folder of their part.
struct Chains {
    std::vector<std::vector<size_t>> of;
    std::vector<size_t> firstPart;
    std::vector<uint32_t> dataStart; // of the chain's first folder, for the order of a pass

    explicit Chains(const CabxSet &set)
    {
        for (size_t p = 0; p < set.parts.size(); p++) {
            const CabDirectory &dir = set.parts[p].dir;
            of.emplace_back(dir.folderCount + 1u);
            for (size_t f = 0; f <= dir.folderCount; f++) {
                if (f == 0 && dir.folderCount > 0 && Continues(set, p) && set.parts[p - 1].dir.folderCount > 0) {
                    of[p][0] = of[p - 1][set.parts[p - 1].dir.folderCount - 1u];
                    continue;
                }
                of[p][f] = firstPart.size();
                firstPart.push_back(p);
                dataStart.push_back(f < dir.folders.size() ? dir.folders[f].dataStart : UINT32_MAX);
            }
        }
    }

    size_t Of(const CabxSet &set, size_t p, const CabDirEntry &e) const
    {
        const CabDirectory &dir = set.parts[p].dir;
        unsigned f = CabDirEntryFolder(dir, e);
        return of[p][f < dir.folderCount ? f : dir.folderCount];
    }
};

// Every file once, with its entries over the parts.
void CollectFiles(CabxCall &call, const CabxSet &set, const Chains &chains, CabxPlan &plan)
{
    typedef std::tuple<std::string, uint32_t, uint32_t> Key; // name, size, offset
    std::map<Key, size_t> spanning; // files continued from the part before into this one
    for (size_t p = 0; p < set.parts.size(); p++) {
        const CabDirectory &dir = set.parts[p].dir;
        std::map<Key, size_t> next;
        for (size_t i = 0; i < WholeEntries(dir); i++) {
            const CabDirEntry &e = dir.entries[i];
            Key key(e.name, e.size, e.offset);
            auto again = FromPrevious(e) ? spanning.find(key) : spanning.end();
            size_t index;
            if (p > 0 && again != spanning.end()) {
                index = again->second;
                plan.files[index].entries.push_back({p, e.at});
            } else {
                index = plan.files.size();
                CabxPlanFile file;
                file.part = p;
                file.index = i;
                file.entries.push_back({p, e.at});
                file.chain = chains.Of(set, p, e);
                file.earlier = p == 0 && FromPrevious(e);
                file.wanted = Selected(call, e.name);
                if (file.earlier && file.wanted) plan.earlier++;
                plan.files.push_back(file);
            }
            if (ToNext(e)) next[key] = index;
        }
        spanning.swap(next);
    }
}

const CabDirEntry &Entry(const CabxSet &set, const CabxPlanFile &f) { return set.parts[f.part].dir.entries[f.index]; }

// A file that runs into a later part, ahead of a file wanted there, is
// decoded for the sake of that one: only through it does the engine
// follow the folder into the next part.
void MarkNeeded(const CabxSet &set, CabxPlan &plan)
{
    std::map<size_t, uint32_t> lastWanted; // by chain: the offset of its last wanted file
    for (const CabxPlanFile &f : plan.files)
        if (f.wanted && !f.earlier) {
            uint32_t offset = Entry(set, f).offset;
            auto at = lastWanted.find(f.chain);
            if (at == lastWanted.end() || at->second < offset) lastWanted[f.chain] = offset;
        }
    for (CabxPlanFile &f : plan.files) {
        auto at = lastWanted.find(f.chain);
        if (!f.earlier && at != lastWanted.end() && ToNext(Entry(set, f)) && Entry(set, f).offset < at->second)
            f.needed = true;
    }
}

// The names below the destination. Two files never land on one: the later
// one in the order of the directories (of the call's cabinets, in order)
// is refused.
void NameFiles(CabxCall &call, const CabxSet &set, CabxPlan &plan)
{
    for (CabxPlanFile &f : plan.files)
        if (f.wanted && !f.earlier) f.refusal = NameBelowDestination(call, Entry(set, f).name, Entry(set, f).attribs, f.components);
}

// The actions of each part's pass: the chains that begin in the part, in
// the order their data lies, each chain's files in the order of their
// offsets; the entries behind a point where the reader stopped; last the
// chain that continues into the next part, since the engine does not come
// back once it has followed it there.
void Schedule(const CabxSet &set, const Chains &chains, CabxPlan &plan)
{
    std::vector<std::vector<size_t>> byChain(chains.firstPart.size());
    for (size_t i = 0; i < plan.files.size(); i++) {
        const CabxPlanFile &f = plan.files[i];
        if ((f.wanted || f.needed) && !f.earlier) byChain[f.chain].push_back(i);
    }
    plan.schedule.assign(set.parts.size(), {});
    for (size_t p = 0; p < set.parts.size(); p++) {
        const CabDirectory &dir = set.parts[p].dir;
        size_t continued = Continues(set, p + 1) && dir.folderCount ? chains.of[p][dir.folderCount - 1u] : SIZE_MAX;
        std::vector<size_t> order;
        for (size_t c = 0; c < chains.firstPart.size(); c++)
            if (chains.firstPart[c] == p && c != continued) order.push_back(c);
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return chains.dataStart[a] < chains.dataStart[b]; });
        order.push_back(SIZE_MAX); // the tail
        if (continued != SIZE_MAX) order.push_back(continued);
        for (size_t c : order) {
            if (c == SIZE_MAX) {
                if (set.parts[p].whole) continue;
                CabxAction tail = {true, 0, UINT32_MAX, 0};
                size_t whole = WholeEntries(dir);
                if (dir.fault == CABDIR_NAME_UNTERMINATED) {
                    tail.position = dir.entries.back().at;
                } else if (whole) {
                    const CabDirEntry &last = dir.entries[whole - 1];
                    tail.position = last.at + 16 + (uint32_t)last.name.size() + 1;
                } else if (dir.fault == CABDIR_FILES_SHORT) {
                    tail.position = dir.filesOffset;
                }
                tail.count = (uint16_t)(dir.fileCount - whole);
                plan.schedule[p].push_back(tail);
                continue;
            }
            std::vector<size_t> &files = byChain[c];
            std::stable_sort(files.begin(), files.end(),
                             [&](size_t a, size_t b) { return Entry(set, plan.files[a]).offset < Entry(set, plan.files[b]).offset; });
            for (size_t i : files) plan.schedule[p].push_back({false, i, 0, 0});
        }
    }
}

} // namespace

std::string NameBelowDestination(CabxCall &call, const std::string &name, uint16_t attributes,
                                 std::vector<std::string> &components)
{
    bool utf8 = (attributes & 0x80) != 0;
    if (!SafeComponents(name, utf8, components))
        return "name refused: it would be written outside the destination, open a device, or be changed by "
               "Windows' name rules";
    std::string key;
    for (std::string &part : components) {
        part = NameUtf8(part, utf8);
        if (call.options->lowercase) part = AsciiLower(part);
        key += (key.empty() ? "" : "/") + part;
    }
    if (!call.claimed.insert(key).second) return "not written: it would land on " + key + ", the file of an earlier entry";
    return "";
}

void MakePlan(CabxCall &call, const CabxSet &set, CabxPlan &plan)
{
    plan = CabxPlan();
    Chains chains(set);
    CollectFiles(call, set, chains, plan);
    MarkNeeded(set, plan);
    if (call.options->mode == CABX_EXTRACT && !call.options->pipe) NameFiles(call, set, plan);
    if (call.options->mode != CABX_LIST) Schedule(set, chains, plan);
}
