// Skinned and node-animated figures into a skeleton template with one rigid part per joint,
// their animations sampled into packed frames; BVH motion onto a skeleton.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "build.h"
#include "render2d/math2d.h"
#include "render3d/math3d.h"

namespace modelimport {

namespace {

// The joints of a figure: the nodes the skins and the animations move, with every node
// between them and their common ancestor, parents first.
struct Skel
{
    // nodes and parent run side by side: parent[j] is an index into nodes and smaller than j, or
    // -1 for the top joint. Chain depends on this order, because it builds each joint on its
    // parent's finished result.
    std::vector<const aiNode*> nodes;
    std::vector<int> parent;
    std::map<const aiNode*, int> index;
};

// Compares only the first seven characters, so "EndSite_Hand" counts too. These nodes mark the
// tips of a BVH chain and do not become joints, but Import_Motion still uses their places to give
// the last limb its box.
bool Is_End_Site(const aiNode* n) { return strncmp(n->mName.C_Str(), "EndSite", 7) == 0; }

// Root first and n last, so that two paths can be compared from the front to find the nodes they
// share.
std::vector<const aiNode*> Path_To(const aiNode* n)
{
    std::vector<const aiNode*> path;
    for (; n; n = n->mParent)
        path.push_back(n);
    std::reverse(path.begin(), path.end());
    return path;
}

// Collects the key nodes, finds their deepest common ancestor, adds the nodes in between and
// numbers them all from the top. In a BVH the keys are all nodes but the end sites; elsewhere they
// are bones, nodes showing a mesh without bones, and nodes named by an animation channel. With no
// keys the result is empty, which Import_Skinned reports as an error.
Skel Find_Skeleton(const aiScene* s, bool bvh)
{
    std::set<const aiNode*> keys;
    if (bvh)
    {
        std::function<void(const aiNode*)> walk = [&](const aiNode* n) {
            if (!Is_End_Site(n))
                keys.insert(n);
            for (unsigned i = 0; i < n->mNumChildren; i++)
                walk(n->mChildren[i]);
        };
        walk(s->mRootNode);
    }
    else
    {
        for (unsigned i = 0; i < s->mNumMeshes; i++)
            for (unsigned b = 0; b < s->mMeshes[i]->mNumBones; b++)
                if (const aiNode* n = s->mRootNode->FindNode(s->mMeshes[i]->mBones[b]->mName))
                    keys.insert(n);
        // A mesh that no skin places moves with the node that shows it.
        std::function<void(const aiNode*)> walk = [&](const aiNode* n) {
            for (unsigned i = 0; i < n->mNumMeshes; i++)
                if (s->mMeshes[n->mMeshes[i]]->mNumBones == 0)
                    keys.insert(n);
            for (unsigned i = 0; i < n->mNumChildren; i++)
                walk(n->mChildren[i]);
        };
        walk(s->mRootNode);
        for (unsigned a = 0; a < s->mNumAnimations; a++)
            for (unsigned c = 0; c < s->mAnimations[a]->mNumChannels; c++)
                if (const aiNode* n =
                        s->mRootNode->FindNode(s->mAnimations[a]->mChannels[c]->mNodeName))
                    keys.insert(n);
    }
    Skel sk;
    if (keys.empty())
        return sk;
    // Starts as the whole path of one key and is cut back to what it shares with each other key:
    // root/hips/legL and root/hips/legR leave root/hips, so hips becomes the top joint. All paths
    // begin at the scene's root, so at least one node remains for back(). A single key is its own
    // top.
    std::vector<const aiNode*> common = Path_To(*keys.begin());
    std::set<const aiNode*> in;
    for (const aiNode* k : keys)
    {
        std::vector<const aiNode*> p = Path_To(k);
        size_t n = 0;
        while (n < p.size() && n < common.size() && p[n] == common[n])
            n++;
        common.resize(n);
    }
    const aiNode* top = common.back();
    // Adds the nodes between the keys and the top. If hips and neck are keys in hips/spine/neck,
    // spine becomes a joint as well; without it neck would have no chain of parents to hang from.
    for (const aiNode* k : keys)
        for (const aiNode* n = k; n && n != top; n = n->mParent)
            in.insert(n);
    in.insert(top);
    // A node gets its number before its children, which makes parent[j] smaller than j. A child
    // outside the set is skipped with everything below it; no key is lost by that, since the set
    // holds the whole way from each key up to the top.
    std::function<void(const aiNode*, int)> order = [&](const aiNode* n, int parent) {
        int i = (int)sk.nodes.size();
        sk.nodes.push_back(n);
        sk.parent.push_back(parent);
        sk.index[n] = i;
        for (unsigned c = 0; c < n->mNumChildren; c++)
            if (in.count(n->mChildren[c]))
                order(n->mChildren[c], i);
    };
    order(top, -1);
    return sk;
}

// The last key at or before tick, for keys sorted by time and n of at least 1. Keys at 0, 10 and
// 20 give index 1 for tick 10 and index 2 for tick 25. A tick before the first key also gives 0,
// so the callers test for that case themselves.
template <typename K> unsigned Key_Before(const K* keys, unsigned n, double tick)
{
    unsigned i = 0;
    while (i + 1 < n && keys[i + 1].mTime <= tick)
        i++;
    return i;
}

// Tick 15 between 10 and 20 gives 0.5. Two keys at the same time give 0 instead of a division by
// zero.
double Fraction(double t0, double t1, double tick)
{
    return t1 > t0 ? std::clamp((tick - t0) / (t1 - t0), 0.0, 1.0) : 0;
}

// Linear between the two keys around tick; before the first key and after the last one the end
// value is held. With (0, 0, 0) at 0 and (0, 8, 0) at 10, tick 5 gives (0, 4, 0). There must be at
// least one key, which Globals checks.
aiVector3D Sample_Vec(const aiVectorKey* k, unsigned n, double tick)
{
    unsigned i = Key_Before(k, n, tick);
    if (i + 1 >= n || tick <= k[i].mTime)
        return k[i].mValue;
    double f = Fraction(k[i].mTime, k[i + 1].mTime, tick);
    return k[i].mValue + (k[i + 1].mValue - k[i].mValue) * (ai_real)f;
}

// Holds the end values as Sample_Vec does, but goes between two keys by spherical interpolation.
// The result is normalised because a quaternion that is not quite of unit length would not give a
// pure rotation matrix.
aiQuaternion Sample_Quat(const aiQuatKey* k, unsigned n, double tick)
{
    unsigned i = Key_Before(k, n, tick);
    if (i + 1 >= n || tick <= k[i].mTime)
        return k[i].mValue;
    aiQuaternion out;
    aiQuaternion::Interpolate(out, k[i].mValue, k[i + 1].mValue,
                              (ai_real)Fraction(k[i].mTime, k[i + 1].mTime, tick));
    return out.Normalize();
}

// Every node's matrix in the scene's space at `tick` of `anim` (null: at rest).
std::map<const aiNode*, M4> Globals(const aiScene* s, const aiAnimation* anim, double tick)
{
    // A channel names its node and has no other link to it, so the match goes by name; if two
    // channels bear the same name, the later one is used.
    std::map<std::string, const aiNodeAnim*> channels;
    if (anim)
        for (unsigned c = 0; c < anim->mNumChannels; c++)
            channels[anim->mChannels[c]->mNodeName.C_Str()] = anim->mChannels[c];
    std::map<const aiNode*, M4> out;
    std::function<void(const aiNode*, const M4&)> walk = [&](const aiNode* n, const M4& parent) {
        M4 local = From_Ai(n->mTransformation);
        auto it = channels.find(n->mName.C_Str());
        if (it != channels.end())
        {
            const aiNodeAnim* ch = it->second;
            aiVector3D sc, pos;
            aiQuaternion rot;
            // The rest transform is split up so that a channel with keys for rotation alone keeps
            // the node's rest position and scale. A node without a channel does not pass through
            // here and keeps its matrix as it is.
            n->mTransformation.Decompose(sc, rot, pos);
            if (ch->mNumPositionKeys)
                pos = Sample_Vec(ch->mPositionKeys, ch->mNumPositionKeys, tick);
            if (ch->mNumRotationKeys)
                rot = Sample_Quat(ch->mRotationKeys, ch->mNumRotationKeys, tick);
            if (ch->mNumScalingKeys)
                sc = Sample_Vec(ch->mScalingKeys, ch->mNumScalingKeys, tick);
            local = From_Ai(aiMatrix4x4(sc, rot, pos));
        }
        // The parent stands on the left because these matrices act on column vectors: a point goes
        // through the node's own transform first and then through its parent's.
        M4 g = M4_Mul(parent, local);
        out[n] = g;
        for (unsigned i = 0; i < n->mNumChildren; i++)
            walk(n->mChildren[i], g);
    };
    walk(s->mRootNode, M4_Identity());
    return out;
}

// A joint's place as the template or a stream frame stores it: angles and the translation
// from its parent, and where the engine will then have the joint (to build the next one on).
struct Local
{
    dword rx, ry, rz;
    // Measured along the parent's axes. The values are whole engine units although the type is
    // double, so the casts to Scalar in Make_Template and To_Anim lose nothing.
    double t[3];
    Transform engine; // the joint's to-world as the engine composes it
    Frame world;      // the same in double precision
};

// Matrix elements are divided by 16384, the engine's value for one. The index j * 3 + i transposes
// on the way, so that m[1] lands in r[1][0]. The translation is read as three Scalars in a row, so
// x, y and z of t have to stay next to each other.
Frame From_Engine(const Transform& tr)
{
    Frame f;
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            f.r[i][j] = tr.m[j * 3 + i] / 16384.0; // row-vector matrix into a column rotation
        f.p[i] = (&tr.t.x)[i];
    }
    return f;
}

// The squared distance; Chain only compares these values, so the root is not needed.
double Miss(const Transform& w, const double want[3])
{
    double d = 0;
    for (int i = 0; i < 3; i++)
        d += ((&w.t.x)[i] - want[i]) * ((&w.t.x)[i] - want[i]);
    return d;
}

// The engine's frames of the joints, made relative to their parents as the engine will
// compose them, in its own fixed point: each joint is measured from where the engine puts its
// parent, and its translation is chosen so that the engine's truncating products land it
// nearest its place. So rounding does not add up along a limb.
std::vector<Local> Chain(const Skel& sk, const std::vector<Frame>& frames, const double handle[3])
{
    // A filled sine table is not zero at this entry, so a zero means the tables have not been set
    // up. Matrix_From_Angles is called below and needs them.
    if (g_sinTable[256] == 0)
        Math2_Startup();
    std::vector<Local> out(sk.nodes.size());
    for (size_t j = 0; j < sk.nodes.size(); j++)
    {
        Transform parent;
        // The parent's engine transform is already final here, because parents have lower indices
        // than their children.
        if (sk.parent[j] >= 0)
            parent = out[(size_t)sk.parent[j]].engine;
        else
        {
            // The top joint has no parent and is measured from the handle: an unturned frame at a
            // point rounded to whole units. The rest pose uses zero, while Sample moves the handle
            // along by the advance of each frame.
            Matrix_From_Angles(0, 0, 0, parent.m);
            parent.t = {(Scalar)std::lround(handle[0]), (Scalar)std::lround(handle[1]),
                        (Scalar)std::lround(handle[2])};
        }
        Frame pf = From_Engine(parent);
        const Frame& f = frames[j];
        // The joint's turn as seen from its parent: the transposed parent rotation times the
        // wanted one. The transpose takes the place of the inverse, which holds for rotations
        // only.
        double lr[3][3];
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++)
            {
                lr[a][b] = 0;
                for (int k = 0; k < 3; k++)
                    lr[a][b] += pf.r[k][a] * f.r[k][b];
            }
        Local& l = out[j];
        Angles_From_Rotation(lr, &l.rx, &l.ry, &l.rz);
        Transform local;
        // The matrix is built again from the angles just found, not copied from lr. Angles are
        // whole steps, and the search below and the children must start from the turn the engine
        // will really make.
        Matrix_From_Angles(l.rx, l.ry, l.rz, local.m);
        double d[3] = {f.p[0] - pf.p[0], f.p[1] - pf.p[1], f.p[2] - pf.p[2]};
        Scalar t[3];
        // The transposed parent rotation brings the offset into the parent's axes. If the parent
        // turns x onto y, an offset of (0, 100, 0) becomes (100, 0, 0).
        for (int a = 0; a < 3; a++)
            t[a] = (Scalar)std::lround(pf.r[0][a] * d[0] + pf.r[1][a] * d[1] + pf.r[2][a] * d[2]);
        // The engine truncates each product: try the neighbours for the nearest landing.
        Scalar best[3] = {t[0], t[1], t[2]};
        double bestMiss = 1e300;
        // Tries 5 x 5 x 5 = 125 translations, up to two units either way on each axis. Only a
        // smaller miss replaces the best, so the first of several equal ones stays and the result
        // is the same on each run.
        for (int dx = -2; dx <= 2; dx++)
            for (int dy = -2; dy <= 2; dy++)
                for (int dz = -2; dz <= 2; dz++)
                {
                    local.t = {t[0] + dx, t[1] + dy, t[2] + dz};
                    Transform w;
                    Transform_Compose(&local, &parent, &w);
                    double miss = Miss(w, f.p);
                    if (miss < bestMiss)
                    {
                        bestMiss = miss;
                        best[0] = local.t.x;
                        best[1] = local.t.y;
                        best[2] = local.t.z;
                    }
                }
        local.t = {best[0], best[1], best[2]};
        for (int a = 0; a < 3; a++)
            l.t[a] = best[a];
        // Composed once more with the chosen translation, as local.t was overwritten during the
        // search. The children are measured from this result, which is how an error in one joint
        // is made good in the next.
        Transform_Compose(&local, &parent, &l.engine);
        l.world = From_Engine(l.engine);
    }
    return out;
}

// One frame for each joint, in the order of sk.nodes, which Chain expects. at() finds every node
// because Globals walks the whole scene; the map has to come from the same scene as the skeleton.
std::vector<Frame> Frames(const Skel& sk, const std::map<const aiNode*, M4>& g, const Axes& axes)
{
    std::vector<Frame> f;
    for (const aiNode* n : sk.nodes)
        f.push_back(axes.Rigid(g.at(n)));
    return f;
}

// A point of the scene in a joint's own engine frame.
void To_Local(const Frame& f, const double w[3], double out[3])
{
    // The joint's place is taken off first, then the transposed rotation undoes its turn. This is
    // an exact inverse only as long as f.r is a pure rotation.
    double d[3] = {w[0] - f.p[0], w[1] - f.p[1], w[2] - f.p[2]};
    for (int a = 0; a < 3; a++)
        out[a] = f.r[0][a] * d[0] + f.r[1][a] * d[1] + f.r[2][a] * d[2];
}

// A direction has no place, so only the joint's turn is undone.
void Dir_To_Local(const Frame& f, const double w[3], double out[3])
{
    for (int a = 0; a < 3; a++)
        out[a] = f.r[0][a] * w[0] + f.r[1][a] * w[1] + f.r[2][a] * w[2];
}

// The joints' names, unique and usable as names in code: the header of a template declares
// one pointer a group by its name.
std::vector<std::string> Joint_Names(const Skel& sk)
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (size_t j = 0; j < sk.nodes.size(); j++)
    {
        // Each character that is not a letter, digit or underscore becomes an underscore: "left
        // arm" turns into "left_arm" and "3rd" into "joint3rd", as a name in code cannot begin
        // with a digit.
        std::string n = sk.nodes[j]->mName.C_Str();
        for (char& c : n)
            if (!isalnum((unsigned char)c) && c != '_')
                c = '_';
        if (n.empty() || isdigit((unsigned char)n[0]))
            n = "joint" + n;
        std::string u = n;
        // Counts up until the name is free, so three joints called "arm" become "arm", "arm_2" and
        // "arm_3". A joint whose own name is already "arm_2" is passed over in the same way.
        for (int k = 2; seen.count(u); k++)
            u = n + "_" + std::to_string(k);
        seen.insert(u);
        names.push_back(u);
    }
    return names;
}

// The template: element j at its rest place; the parts come from `tris` (joint-local),
// parts past the limits on further elements hung from the joint.
void Make_Template(Import& im, const Skel& sk, const std::vector<Local>& rest,
                   const std::vector<std::vector<SrcTri>>& tris, const std::vector<Look>& looks,
                   const std::string& stem)
{
    im.skeleton = true;
    im.skel.name = stem;
    std::vector<std::string> names = Joint_Names(sk);
    const double zero[3] = {0, 0, 0};
    // Parts beyond a joint's first are put aside and added after all the joints. So element j is
    // joint j for every j below sk.nodes.size(), and the callers' tables from element to joint are
    // built on that.
    std::vector<std::pair<int, int>> extras; // (joint, part)
    for (size_t j = 0; j < sk.nodes.size(); j++)
    {
        Joint joint;
        joint.name = names[j];
        joint.node = sk.nodes[j]->mName.C_Str();
        joint.parent = sk.parent[j];
        animpack::PartDesc p;
        p.name = names[j];
        p.parent = sk.parent[j] >= 0 ? names[(size_t)sk.parent[j]] : "";
        p.pivot = {(Scalar)rest[j].t[0], (Scalar)rest[j].t[1], (Scalar)rest[j].t[2]};
        p.rx = rest[j].rx;
        p.ry = rest[j].ry;
        p.rz = rest[j].rz;
        // A joint without triangles still becomes an element, with no part set here, because its
        // children hang from it and the animations have keys for it.
        if (!tris[j].empty())
        {
            std::vector<PartMesh> parts =
                Build_Parts(tris[j], looks, names[j], zero, &im.messages, &im.lost);
            im.triangles += tris[j].size();
            for (size_t k = 0; k < parts.size(); k++)
            {
                im.parts.push_back(parts[k]);
                if (k == 0)
                {
                    joint.part = (int)im.parts.size() - 1;
                    p.radius = parts[k].radius;
                }
                else
                    extras.push_back({(int)j, (int)im.parts.size() - 1});
            }
        }
        im.joints.push_back(joint);
        im.skel.parts.push_back(p);
    }
    for (size_t e = 0; e < extras.size(); e++)
    {
        Joint joint;
        // The number runs over the whole list and does not start again at each joint: one extra
        // part of "arm" followed by one of "leg" gives "arm_part2" and "leg_part3".
        joint.name = names[(size_t)extras[e].first] + "_part" + std::to_string(e + 2);
        joint.parent = extras[e].first;
        joint.part = extras[e].second;
        animpack::PartDesc p;
        p.name = joint.name;
        p.parent = names[(size_t)extras[e].first];
        p.radius = im.parts[(size_t)joint.part].radius;
        im.joints.push_back(joint);
        im.skel.parts.push_back(p);
    }
}

// The root's movement in three pieces. As measured, the root stands in frame k at start + k *
// advance + its own translation, apart from rounding; this no longer holds if Sample has put the
// caller's advance in place of a measured zero.
struct Sampled
{
    std::vector<std::vector<Local>> frames; // [frame][joint]
    bool cyclic;
    Vec advance;
    Vec start;
};

// Decides whether an animation wraps under -cyclic=auto. Angles may differ by one step and
// translations by one whole unit, which is what rounding alone can cause; the bound of 1.5 falls
// between one unit and two.
bool Same_Pose(const std::vector<Local>& a, const std::vector<Local>& b)
{
    // Angles wrap at 1024 steps a turn, so 1023 and 0 are neighbours: their difference under the
    // mask is 1023 one way round and 1 the other, and both pass. The unsigned subtraction may wrap
    // without harm, as the mask keeps the low ten bits.
    auto near = [](dword x, dword y) {
        dword d = (x - y) & 1023;
        return d <= 1 || d >= 1023;
    };
    for (size_t j = 0; j < a.size(); j++)
    {
        if (!near(a[j].rx, b[j].rx) || !near(a[j].ry, b[j].ry) || !near(a[j].rz, b[j].rz))
            return false;
        // The root may travel; its height and its turn must come back.
        for (int k = 0; k < 3; k++)
            if ((j > 0 || k == 1) && std::fabs(a[j].t[k] - b[j].t[k]) > 1.5)
                return false;
    }
    return true;
}

// An animation sampled at `rate`: the root's travel over it becomes the per-frame advance and
// is taken out of the root's own translation.
Sampled Sample(const aiScene* s, const aiAnimation* a, const Skel& sk, const Axes& axes,
               const Options& o)
{
    // A file that states no tick rate is read at 25 ticks a second. Import_Skinned and
    // Import_Motion work out the duration with the same value, and the three have to agree.
    double tps = a->mTicksPerSecond > 0 ? a->mTicksPerSecond : 25;
    double dur = a->mDuration / tps;
    const double zero[3] = {0, 0, 0};
    // The whole way for one moment: seconds into ticks, node matrices, frames on the engine's
    // axes, then angles and translations with the root measured from the handle.
    auto at = [&](double sec, const double handle[3]) {
        return Chain(sk, Frames(sk, Globals(s, a, sec * tps), axes), handle);
    };
    std::vector<Local> first = at(0, zero), last = at(dur, zero);
    Sampled out;
    out.cyclic = o.cyclic == Cyclic::YES || (o.cyclic == Cyclic::AUTO && Same_Pose(first, last));
    // One second at 30 frames a second gives 30 frames for a cycle, because a frame at the full
    // second would repeat the first. An animation that does not wrap gets a 31st frame for its
    // last pose. Even a duration of zero gives one frame, or two without wrapping.
    long n = std::max(1L, std::lround(dur * o.rate));
    if (!out.cyclic)
        n++;
    if (n > 32767)
        throw Error("animation " + std::string(a->mName.C_Str()) + ": " + std::to_string(n) +
                    " frames, more than 32767: use a lower -rate");
    // A frame of every joint is a key: keep the packing to what memory holds.
    if ((double)n * (double)sk.nodes.size() > 4e6)
        throw Error("animation " + std::string(a->mName.C_Str()) + ": " + std::to_string(n) +
                    " frames of " + std::to_string(sk.nodes.size()) +
                    " joints, more than 4000000 poses: use a lower -rate");
    // Level travel only: a rise over a whole animation is not a walk.
    double travel[3] = {last[0].world.p[0] - first[0].world.p[0], 0,
                        last[0].world.p[2] - first[0].world.p[2]};
    // In a cycle the way from the last frame back to the first is a step too, so 30 frames have 30
    // steps; without wrapping it takes 31 frames to have as many.
    long steps = out.cyclic ? n : n - 1;
    // The figure starts over its handle: where the capture stood at first is taken out.
    out.start = {(Scalar)std::lround(first[0].world.p[0]), 0,
                 (Scalar)std::lround(first[0].world.p[2])};
    out.advance = {0, 0, 0};
    // A frame's advance is in whole units. A travel of 100 over 30 steps gives 3 a frame, and the
    // 10 units this falls short by the end are not lost: the handle below moves by the same
    // rounded advance, so the difference stays in the root's own translation.
    if (steps > 0)
        out.advance = {(Scalar)std::lround(travel[0] / (double)steps), 0,
                       (Scalar)std::lround(travel[2] / (double)steps)};
    // Travel that rounds to nothing counts as made on the spot: 10 units over 30 steps are 0.33 a
    // frame, which becomes 0.
    bool travels = out.advance.x != 0 || out.advance.z != 0;
    for (long k = 0; k < n; k++)
    {
        double handle[3] = {(double)out.start.x + (double)out.advance.x * k, 0,
                            (double)out.start.z + (double)out.advance.z * k};
        // The bound keeps the last sample within the animation: 0.99 seconds at 30 a second give
        // 31 frames, and the last would lie at 1.0. The handle takes start and advance out of the
        // root before its translation is stored.
        out.frames.push_back(at(std::min(dur, k / o.rate), handle));
    }
    // A cycle made on the spot moves as the caller says; the frames stay as they are.
    if (!travels && o.hasAdvance)
        out.advance = o.advance;
    return out;
}

// joints[e] says which joint of a frame drives element e, or -1 for an element that only carries
// an extra part and gets no keys. Every other element gets one key with angles and position in
// each frame. im.skel has to be complete beforehand, because the keys refer to its names.
Anim To_Anim(const std::string& name, double dur, const Sampled& sm, const Import& im,
             const std::vector<int>& joints)
{
    Anim an;
    an.name = name.empty() ? "anim" : name;
    an.duration = dur;
    animpack::AnimDesc& d = an.desc;
    d.name = an.name;
    d.skeleton = im.skel.name;
    d.numFrames = (dword)sm.frames.size();
    d.cyclic = sm.cyclic;
    d.smooth = false;
    d.advance = sm.advance;
    an.start = sm.start;
    for (size_t k = 0; k < sm.frames.size(); k++)
        for (size_t e = 0; e < joints.size(); e++)
        {
            if (joints[e] < 0)
                continue;
            const Local& l = sm.frames[k][(size_t)joints[e]];
            animpack::KeyDesc key;
            key.part = im.skel.parts[e].name;
            key.frame = (dword)k;
            key.hasAngles = key.hasPos = true;
            key.rx = l.rx;
            key.ry = l.ry;
            key.rz = l.rz;
            key.pos = {(Scalar)l.t[0], (Scalar)l.t[1], (Scalar)l.t[2]};
            for (int c = 0; c < 2; c++)
                if (l.t[c] < -32768 || l.t[c] > 32767)
                    throw Error(
                        "animation " + an.name + ": joint " + key.part + " moves " +
                        std::to_string((long)l.t[c]) +
                        " units from its parent, more than a frame holds: use a smaller -scale");
            d.keys.push_back(key);
        }
    return an;
}

std::string Stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// Box limbs of a motion capture: one box from each joint to each of its children.
void Limb_Box(const double d[3], double width, int look, std::vector<SrcTri>* out)
{
    double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Joints less than a unit apart get no box; this also keeps the divisions by len away from
    // zero.
    if (len < 1)
        return;
    double u[3] = {d[0] / len, d[1] / len, d[2] / len};
    // A helper axis to span the cross-section with: x as a rule, y once the limb lies within about
    // 26 degrees of x. With a helper nearly parallel to the limb the cross product would come
    // close to zero and its direction would be worthless.
    double a[3] = {std::fabs(u[0]) < 0.9 ? 1.0 : 0.0, std::fabs(u[0]) < 0.9 ? 0.0 : 1.0, 0};
    double v[3] = {u[1] * a[2] - u[2] * a[1], u[2] * a[0] - u[0] * a[2], u[0] * a[1] - u[1] * a[0]};
    double vl = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (double& c : v)
        c /= vl;
    double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double h = width / 2;
    double corner[8][3];
    // The bits of i choose the corner: bit 0 the far end, bit 1 the side along v, bit 2 the side
    // along w. Corner 5 is therefore at the far end, on the minus side of v and the plus side of
    // w.
    for (int i = 0; i < 8; i++)
        for (int c = 0; c < 3; c++)
            corner[i][c] = (i & 1 ? d[c] : 0) + (i & 2 ? h : -h) * v[c] + (i & 4 ? h : -h) * w[c];
    // Faces listed with their outward normal as the cross product of the first two edges;
    // the source winding the builder expects runs the other way.
    const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : faces)
    {
        double e1[3], e2[3], n[3], c0[3] = {0, 0, 0};
        for (int c = 0; c < 3; c++)
        {
            e1[c] = corner[f[1]][c] - corner[f[0]][c];
            e2[c] = corner[f[2]][c] - corner[f[0]][c];
            for (int k = 0; k < 4; k++)
                c0[c] += corner[f[k]][c] / 4;
        }
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        double mid[3] = {d[0] / 2, d[1] / 2, d[2] / 2};
        double out_[3] = {c0[0] - mid[0], c0[1] - mid[1], c0[2] - mid[2]};
        // The way from the middle of the box to the middle of the face points outward, so the sign
        // of the product tells which way the corners run. Swapping two opposite corners when n is
        // outward leaves every face wound against its outward normal, however the list has it.
        bool outward = n[0] * out_[0] + n[1] * out_[1] + n[2] * out_[2] > 0;
        double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        int order[4] = {f[0], f[1], f[2], f[3]};
        if (outward)
            std::swap(order[1], order[3]);
        // Cuts the face into corners 0, 1, 2 and 0, 2, 3. The stored normal points outward for
        // both, whichever way the corners run.
        for (int t = 0; t < 2; t++)
        {
            SrcTri tri;
            tri.look = look;
            const int idx[3] = {order[0], order[1 + t], order[2 + t]};
            for (int k = 0; k < 3; k++)
            {
                memcpy(tri.c[k].p, corner[idx[k]], sizeof tri.c[k].p);
                for (int c = 0; c < 3; c++)
                    tri.c[k].n[c] = (outward ? 1 : -1) * n[c] / nl;
                tri.c[k].uv[0] = tri.c[k].uv[1] = 0;
            }
            out->push_back(tri);
        }
    }
}

} // namespace

// Places every mesh at rest, gives each triangle to one joint in that joint's own frame, makes the
// template of them and then samples the animations. The template has to come first, because
// To_Anim takes the skeleton's name and the element names from it.
Import Import_Skinned(const Source& src, const Options& o, const Palette& pal)
{
    const aiScene* s = src.Scene();
    Axes axes{o.zUp, o.scale};
    Skel sk = Find_Skeleton(s, false);
    if (sk.nodes.empty())
        throw Error(src.Path() + ": holds no skin and no animation");
    Looks looks = Make_Looks(s, src.Path(), pal, o.dither);
    std::map<const aiNode*, M4> g = Globals(s, nullptr, 0);
    const double zero[3] = {0, 0, 0};
    std::vector<Local> rest = Chain(sk, Frames(sk, g, axes), zero);

    // Where each mesh hangs: the nodes that show it.
    std::map<unsigned, std::vector<const aiNode*>> shown;
    // A mesh shown by several nodes is listed once for each, and the loop below then makes a copy
    // of its triangles at each place.
    std::function<void(const aiNode*)> walk = [&](const aiNode* n) {
        for (unsigned i = 0; i < n->mNumMeshes; i++)
            shown[n->mMeshes[i]].push_back(n);
        for (unsigned i = 0; i < n->mNumChildren; i++)
            walk(n->mChildren[i]);
    };
    walk(s->mRootNode);

    std::vector<std::vector<SrcTri>> tris(sk.nodes.size());
    for (unsigned mi = 0; mi < s->mNumMeshes; mi++)
    {
        const aiMesh* mesh = s->mMeshes[mi];
        int look = mesh->mMaterialIndex < looks.looks.size() ? (int)mesh->mMaterialIndex : 0;
        std::vector<const aiNode*> at = shown[mi];
        if (mesh->mNumBones > 0 && at.size() > 1)
            at.resize(1); // a skin is placed by its joints, not by the nodes showing it
        for (const aiNode* node : at)
        {
            // Each vertex's rest place and, for a skin, its weight on every joint.
            size_t nv = mesh->mNumVertices;
            std::vector<M4> skinM(nv);
            std::vector<std::map<int, double>> weights(nv);
            int owner = 0;
            // The nearest joint at or above the node that shows the mesh. It takes all triangles
            // of a mesh without bones, and those of a skin whose corners have no weight. If no
            // joint is found on the way up, the top joint, number 0, takes them.
            for (const aiNode* n = node; n; n = n->mParent)
                if (sk.index.count(n))
                {
                    owner = sk.index[n];
                    break;
                }
            for (size_t v = 0; v < nv; v++)
                skinM[v] = g.at(node);
            if (mesh->mNumBones > 0)
            {
                std::vector<double> total(nv, 0);
                // Cleared because the matrix of a skinned vertex is summed up from its bones; the
                // node's matrix set above would otherwise be added in.
                for (size_t v = 0; v < nv; v++)
                    memset(skinM[v].m, 0, sizeof skinM[v].m);
                for (unsigned b = 0; b < mesh->mNumBones; b++)
                {
                    const aiBone* bone = mesh->mBones[b];
                    const aiNode* bn = s->mRootNode->FindNode(bone->mName);
                    if (!bn || !sk.index.count(bn))
                        continue;
                    // The offset matrix takes a mesh point into the bone's space, and the bone's
                    // matrix at rest takes it from there into the scene.
                    M4 bm = M4_Mul(g.at(bn), From_Ai(bone->mOffsetMatrix));
                    for (unsigned w = 0; w < bone->mNumWeights; w++)
                    {
                        unsigned v = bone->mWeights[w].mVertexId;
                        double wt = bone->mWeights[w].mWeight;
                        if (v >= nv || !(wt > 0))
                            continue;
                        weights[v][sk.index[bn]] += wt;
                        total[v] += wt;
                        for (int r = 0; r < 4; r++)
                            for (int c = 0; c < 4; c++)
                                skinM[v].m[r][c] += wt * bm.m[r][c];
                    }
                }
                for (size_t v = 0; v < nv; v++)
                {
                    // Weights that do not add up to 1 are evened out: 0.5 and 0.3 sum to 0.8, and
                    // the matrix is divided by 0.8, or the vertex would be drawn towards the
                    // origin. A vertex without any weight is placed by the node that shows the
                    // mesh.
                    if (total[v] > 0)
                        for (int r = 0; r < 4; r++)
                            for (int c = 0; c < 4; c++)
                                skinM[v].m[r][c] /= total[v];
                    else
                        skinM[v] = g.at(node);
                }
            }
            for (unsigned f = 0; f < mesh->mNumFaces; f++)
            {
                const aiFace& face = mesh->mFaces[f];
                if (face.mNumIndices != 3)
                    continue;
                // The joint with the largest weight over the three corners takes the triangle.
                int joint = owner;
                if (mesh->mNumBones > 0)
                {
                    // Parts are rigid, so a triangle can follow one joint only. Corners weighted
                    // 0.6, 0.3 and 0.5 on the arm and 0.4, 0.7 and 0.5 on the hand sum to 1.4 and
                    // 1.6, and the hand takes it. On a tie the joint with the lower number stays,
                    // as the map is in order and only a larger sum replaces the best.
                    std::map<int, double> sum;
                    for (int k = 0; k < 3; k++)
                        for (const auto& [j, w] : weights[face.mIndices[k]])
                            sum[j] += w;
                    double best = 0;
                    for (const auto& [j, w] : sum)
                        if (w > best)
                        {
                            best = w;
                            joint = j;
                        }
                }
                // Corners are measured from where the engine puts the joint at rest, not from its
                // exact place in the file, so the joint's rounding does not shift the part in the
                // rest pose.
                const Frame& jf = rest[(size_t)joint].world;
                SrcTri t;
                t.look = look;
                for (int k = 0; k < 3; k++)
                {
                    unsigned v = face.mIndices[k];
                    const aiVector3D& p = mesh->mVertices[v];
                    double in[3] = {p.x, p.y, p.z}, w[3], e[3];
                    M4_Point(skinM[v], in, w);
                    axes.Point(w, e);
                    To_Local(jf, e, t.c[k].p);
                    double n[3] = {0, 1, 0};
                    if (mesh->mNormals)
                    {
                        // Normals go through the transposed inverse, hence the first index of
                        // inv.m running along the sum: under an uneven scale the plain matrix
                        // would tilt them off the surface. The length this changes is put right
                        // below.
                        M4 inv = M4_Inverse(skinM[v]);
                        const aiVector3D& q = mesh->mNormals[v];
                        double nn[3] = {inv.m[0][0] * q.x + inv.m[1][0] * q.y + inv.m[2][0] * q.z,
                                        inv.m[0][1] * q.x + inv.m[1][1] * q.y + inv.m[2][1] * q.z,
                                        inv.m[0][2] * q.x + inv.m[1][2] * q.y + inv.m[2][2] * q.z};
                        double ne[3];
                        axes.Dir(nn, ne);
                        Dir_To_Local(jf, ne, n);
                    }
                    double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    // A normal too short to be divided by its length is replaced by (0, 1, 0) in
                    // the joint's frame.
                    for (int c = 0; c < 3; c++)
                        t.c[k].n[c] = l > 1e-12 ? n[c] / l : (c == 1);
                    t.c[k].uv[0] = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0][v].x : 0;
                    t.c[k].uv[1] = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0][v].y : 0;
                }
                tris[(size_t)joint].push_back(t);
            }
        }
    }
    Import im;
    Make_Template(im, sk, rest, tris, looks.looks, Stem(src.Path()));
    Check_Range(src.Path(), im.parts);
    im.pages = looks.pages;
    std::vector<int> joints;
    // Elements beyond the joints only carry extra parts; they are marked -1 so that To_Anim gives
    // them no keys.
    for (size_t e = 0; e < im.skel.parts.size(); e++)
        joints.push_back(e < sk.nodes.size() ? (int)e : -1);
    for (unsigned a = 0; a < s->mNumAnimations; a++)
    {
        const aiAnimation* an = s->mAnimations[a];
        Sampled sm = Sample(s, an, sk, axes, o);
        double tps = an->mTicksPerSecond > 0 ? an->mTicksPerSecond : 25;
        std::string name = an->mName.length ? an->mName.C_Str() : "anim" + std::to_string(a);
        im.anims.push_back(To_Anim(name, an->mDuration / tps, sm, im, joints));
    }
    // Two animations whose names are the same once made file names would overwrite.
    std::set<std::string> names;
    for (Anim& an : im.anims)
    {
        std::string n = an.name;
        // Three animations called "walk" become "walk", "walk_2" and "walk_3". The name in desc is
        // changed together with the outer one, so the two stay equal.
        for (int k = 2; names.count(an.name); k++)
            an.name = an.desc.name = n + "_" + std::to_string(k);
        names.insert(an.name);
    }
    Note_Lost(im);
    return im;
}

// Uses the first animation of the file only. With -limbs the motion's own joints become a figure
// of boxes, sampled the same way as a skinned one. With -onto the turns are copied to another
// model's joints and only a skeleton and an animation result. If both are given, -limbs is taken.
Import Import_Motion(const Source& src, const Options& o, const Palette& pal)
{
    const aiScene* s = src.Scene();
    if (s->mNumAnimations == 0)
        throw Error(src.Path() + ": holds no motion");
    if (!o.limbs && o.onto.empty())
        throw Error(src.Path() + ": motion alone has no body: give -limbs or -onto=MODEL");
    Axes axes{o.zUp, o.scale};
    Skel sk = Find_Skeleton(s, true);
    const aiAnimation* an = s->mAnimations[0];
    double tps = an->mTicksPerSecond > 0 ? an->mTicksPerSecond : 25;
    std::string stem = Stem(src.Path());
    Import im;
    std::vector<int> joints;
    if (o.limbs)
    {
        std::map<const aiNode*, M4> g = Globals(s, nullptr, 0);
        const double zero[3] = {0, 0, 0};
        std::vector<Local> rest = Chain(sk, Frames(sk, g, axes), zero);
        // Left and right limbs in two colours, so a stride reads from any side.
        const double grey[3] = {190, 180, 160}, left[3] = {70, 110, 210}, right[3] = {200, 70, 60};
        std::vector<Look> looks = {{Nearest_Ramp(pal, grey), -1, -1},
                                   {Nearest_Ramp(pal, left), -1, -1},
                                   {Nearest_Ramp(pal, right), -1, -1}};
        // Any limbColour but 0 replaces all three matched colours, so left and right then look
        // alike.
        if (o.limbColour)
            looks[0].colour = looks[1].colour = looks[2].colour = o.limbColour;
        // Limbs as thick as a tenth of the figure's height.
        double lo = 1e300, hi = -1e300;
        // The figure's extent along the engine's y axis at rest. g holds all nodes of the scene,
        // so the end sites count as well.
        for (const auto& [n, m] : g)
        {
            double p[3] = {m.m[0][3], m.m[1][3], m.m[2][3]}, e[3];
            axes.Point(p, e);
            lo = std::min(lo, e[1]);
            hi = std::max(hi, e[1]);
        }
        double width = std::max(2.0, (hi - lo) / 14);
        std::vector<std::vector<SrcTri>> tris(sk.nodes.size());
        for (size_t j = 0; j < sk.nodes.size(); j++)
        {
            const aiNode* n = sk.nodes[j];
            std::string nm = n->mName.C_Str();
            int look = (nm[0] == 'L' || nm.rfind("Left", 0) == 0)    ? 1
                       : (nm[0] == 'R' || nm.rfind("Right", 0) == 0) ? 2
                                                                     : 0;
            // Goes through the scene's children and not the skeleton's joints, so that end sites,
            // which are no joints, still give the last limb a box. Each child's place is brought
            // into the joint's rest frame, since the triangles of a part are relative to its
            // joint.
            for (unsigned c = 0; c < n->mNumChildren; c++)
            {
                double p[3] = {g.at(n->mChildren[c]).m[0][3], g.at(n->mChildren[c]).m[1][3],
                               g.at(n->mChildren[c]).m[2][3]};
                double e[3], d[3];
                axes.Point(p, e);
                To_Local(rest[j].world, e, d);
                Limb_Box(d, width, look, &tris[j]);
            }
        }
        Make_Template(im, sk, rest, tris, looks, stem);
        Check_Range(src.Path(), im.parts);
        for (size_t e = 0; e < im.skel.parts.size(); e++)
            joints.push_back(e < sk.nodes.size() ? (int)e : -1);
        Sampled sm = Sample(s, an, sk, axes, o);
        im.anims.push_back(To_Anim(stem, an->mDuration / tps, sm, im, joints));
        return im;
    }

    // Onto another figure's skeleton: the motion's own turns at the joints of the same name,
    // the figure's own limb lengths, the motion's root travel.
    Source target(o.onto);
    if (target.Is_Bvh())
        throw Error(o.onto + ": a motion capture has no body to be moved");
    Options to = o;
    to.onto.clear();
    Import fig = Import_Skinned(target, to, pal);
    // The same search on the same scene as in Import_Skinned, so joint e here is element e of
    // fig.skel; elements past tsk.nodes.size() are extra parts.
    Skel tsk = Find_Skeleton(target.Scene(), false);
    std::map<std::string, int> byName;
    for (size_t j = 0; j < sk.nodes.size(); j++)
        byName[sk.nodes[j]->mName.C_Str()] = (int)j;
    std::set<std::string> matched;
    std::vector<int> map(fig.skel.parts.size(), -1);
    for (size_t e = 0; e < tsk.nodes.size(); e++)
    {
        auto it = byName.find(tsk.nodes[e]->mName.C_Str());
        if (it != byName.end())
        {
            map[e] = it->second;
            matched.insert(it->first);
        }
    }
    // The test goes one way only. A joint of the motion without a partner stops the import, as its
    // turn would have nowhere to go; a joint of the figure without a partner, say a finger, just
    // keeps its rest pose.
    for (const auto& [name, j] : byName)
        if (!matched.count(name))
            throw Error(src.Path() + ": joint " + name + " matches nothing in the skeleton of " +
                        o.onto);
    // Only the skeleton is taken over from the figure; its parts, pages and own animations are
    // left behind.
    im.skel = fig.skel;
    std::map<const aiNode*, M4> g0 = Globals(target.Scene(), nullptr, 0);
    const double zero[3] = {0, 0, 0};
    std::vector<Local> trest = Chain(tsk, Frames(tsk, g0, axes), zero);
    long n = std::max(1L, std::lround(an->mDuration / tps * o.rate)) + 1;
    Sampled sm;
    sm.cyclic = o.cyclic == Cyclic::YES;
    // No advance is split off on this path: the root's travel stays in its own translation, frame
    // by frame.
    sm.advance = {0, 0, 0};
    sm.start = {0, 0, 0};
    for (long k = 0; k < n; k++)
    {
        double sec = std::min(an->mDuration / tps, k / o.rate);
        std::map<const aiNode*, M4> g = Globals(s, an, sec * tps);
        // Each frame begins as the figure's rest pose. Below, the matched joints get new angles
        // and only the top joint a new translation, so the limbs keep their lengths.
        std::vector<Local> frame = trest;
        for (size_t e = 0; e < tsk.nodes.size(); e++)
        {
            if (map[e] < 0)
                continue;
            const aiNode* bn = sk.nodes[(size_t)map[e]];
            M4 local = From_Ai(bn->mTransformation);
            if (bn->mParent)
                local = M4_Mul(M4_Inverse(g.at(bn->mParent)), g.at(bn));
            // Only the turn is used from here on. The distance in lf belongs to the motion's
            // skeleton, whose limbs may be longer or shorter.
            Frame lf = axes.Rigid(local);
            Angles_From_Rotation(lf.r, &frame[e].rx, &frame[e].ry, &frame[e].rz);
            // The top joint also takes the motion's place, with its full height but level position
            // counted from the first frame: x of 105 in frame 0 and 112 later are stored as 0 and
            // 7, with 105 in start.
            if (tsk.parent[e] < 0)
            {
                // The figure starts over its handle, as with box limbs.
                Frame w = axes.Rigid(g.at(bn));
                if (k == 0)
                    sm.start = {(Scalar)std::lround(w.p[0]), 0, (Scalar)std::lround(w.p[2])};
                frame[e].t[0] = std::round(w.p[0]) - sm.start.x;
                frame[e].t[1] = std::round(w.p[1]);
                frame[e].t[2] = std::round(w.p[2]) - sm.start.z;
            }
        }
        sm.frames.push_back(frame);
    }
    std::vector<int> all;
    for (size_t e = 0; e < im.skel.parts.size(); e++)
        all.push_back(e < tsk.nodes.size() ? (int)e : -1);
    im.anims.push_back(To_Anim(stem, an->mDuration / tps, sm, im, all));
    // The rest translations copied into each frame are in this run's scale and axes. A skeleton
    // packed with other values would have its limbs stretched or turned by them.
    im.messages.push_back("the motion drives the skeleton of " + o.onto +
                          ": pack that skeleton with the same -scale and -up");
    return im;
}

} // namespace modelimport
