// The accessor: the handle through which code reads and writes object-model values by index and by key,
// with typed getters that fall back to fixed defaults, setters that create a missing node, and the JSON-like
// and readable text forms of a node.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlNode/QvlIOMNode.h"

namespace Qvl {

// --- reference paths: the compiled chain and the phase of a path function (QvlMatchNode.h) ---
class MatchNode;
enum class FunctionPhase : uint32_t;
// --- end of reference paths ---

using OMInt = int64_t;
using OMFloat = double;

// An accessor works on one node (or none) and is held by value; it shares ownership of its node. Every child
// operation goes through the node's own child access with the accessor scope and argument list; the accessor
// never looks into a node's payload. Most operations come as a family of three: by index, by key (exactly
// one key, never a path), and on the node itself. Getters never create anything and never fail: a missing
// node or child gives the getter's default. Setters first create a missing node (an Array for the index
// form, a Map for the key form, an Undefined node for the node form); an existing node is never replaced.
// The index and key forms go to the node's own synchronous access: the reads and writes of a plain stored node's
// element or entry, which never suspend, are done at once without a task; any other node's access runs to
// completion in a task of its own, so other active tasks may run meanwhile when called outside a time slice.
class OMAccessor {
public:
    explicit OMAccessor(const OMNodePtr& omNode = OMNodePtr());
    OMAccessor(const OMAccessor& other) = default;
    OMAccessor& operator=(const OMAccessor& other) = default;
    virtual ~OMAccessor();

    // Same node object (two empty accessors included), else equal values by the == comparison.
    bool operator==(const OMAccessor& other) const;

    // --- child access ---
    // Synchronous: GET reads, SET and GET_CREATE reach the child, creating it in a container (and a missing
    // accessor node, as Undefined). True when the child was reached; `result` holds it.
    virtual bool accessOMNode(AccessType accessType, size_t idx, OMNodePtr& result);
    virtual bool accessOMNode(AccessType accessType, const std::string& attr, OMNodePtr& result);
    virtual void accessOMNode_yielding(const TaskPtr& task, bool& success, AccessType accessType, size_t idx,
                                       OMNodePtr& result);
    virtual void accessOMNode_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                       const std::string& attr, OMNodePtr& result);
    virtual bool accessOMNodeReadOnly(size_t idx, OMNodePtr& result) const;
    virtual bool accessOMNodeReadOnly(const std::string& attr, OMNodePtr& result) const;
    virtual void accessOMNodeReadOnly_yielding(const TaskPtr& task, bool& success, size_t idx,
                                               OMNodePtr& result) const;
    virtual void accessOMNodeReadOnly_yielding(const TaskPtr& task, bool& success, const std::string& attr,
                                               OMNodePtr& result) const;

    // --- conversions and typed getters (defaults in QvlOMAccessor.cpp) ---
    virtual int64_t getAsBits(size_t idx) const;
    virtual int64_t getAsBits(const std::string& attr) const;
    virtual int64_t getAsBits() const;
    virtual bool getAsBool(size_t idx) const;
    virtual bool getAsBool(const std::string& attr) const;
    virtual bool getAsBool() const;
    virtual double getAsNum(size_t idx) const;
    virtual double getAsNum(const std::string& attr) const;
    virtual double getAsNum() const;
    virtual std::string getAsString(size_t idx) const;
    virtual std::string getAsString(const std::string& attr) const;
    virtual std::string getAsString() const;
    virtual bool getBool(size_t idx) const;
    virtual bool getBool(const std::string& attr) const;
    virtual bool getBool() const;
    virtual int64_t getDate(size_t idx) const;
    virtual int64_t getDate(const std::string& attr) const;
    virtual int64_t getDate() const;
    virtual OMFloat getFloat(size_t idx) const;
    virtual OMFloat getFloat(const std::string& attr) const;
    virtual OMFloat getFloat() const;
    virtual const GUIDClass* getGUID(size_t idx) const;
    virtual const GUIDClass* getGUID(const std::string& attr) const;
    virtual const GUIDClass* getGUID() const;
    virtual OMInt getInt(size_t idx) const;
    virtual OMInt getInt(const std::string& attr) const;
    virtual OMInt getInt() const;
    // The child itself (a live node of the tree), or the accessor's node.
    virtual OMNodePtr getOMNode(size_t idx) const;
    virtual OMNodePtr getOMNode(const std::string& attr) const;
    virtual OMNodePtr getOMNode() const;
    // The node's keys (ascending byte order for stored Maps); empty without a node.
    virtual std::vector<std::string> getMapKeys() const;
    virtual std::string getString(size_t idx) const;
    virtual std::string getString(const std::string& attr) const;
    virtual std::string getString() const;
    virtual size_t getSize(size_t idx) const;
    virtual size_t getSize(const std::string& attr) const;
    virtual size_t getSize() const;
    virtual OMType getType(size_t idx) const;
    virtual OMType getType(const std::string& attr) const;
    virtual OMType getType() const;

    // The node's hash; 1122323 without a node.
    virtual size_t hash() const;

    // --- setters: true when the value was stored ---
    virtual bool set(size_t idx, const char* str);
    virtual bool set(const std::string& attr, const char* str);
    virtual bool set(const char* str);
    virtual bool set(size_t idx, const std::string& str);
    virtual bool set(const std::string& attr, const std::string& str);
    virtual bool set(const std::string& str);
    // Stores a copy of the node's value; the given node is never linked into the tree.
    virtual bool set(size_t idx, const OMNodePtr& omNode);
    // Stores the node itself (a clone when it belongs to another data structure) and hands back the stored
    // child in the same handle; an empty handle keeps the existing child or makes an Undefined one.
    virtual bool set(size_t idx, OMNodePtr& omNode);
    virtual bool set(const std::string& attr, const OMNodePtr& omNode);
    virtual bool set(const std::string& attr, OMNodePtr& omNode);
    // Re-points the accessor to the node (shared, not copied); the scope and argument list stay.
    virtual bool set(const OMNodePtr& omNode);
    virtual bool set(size_t idx, double d);
    virtual bool set(const std::string& attr, double d);
    virtual bool set(double d);
    virtual bool set(size_t idx, OMInt i);
    virtual bool set(const std::string& attr, OMInt i);
    virtual bool set(OMInt i);
    virtual bool set(size_t idx, bool b);
    virtual bool set(const std::string& attr, bool b);
    virtual bool set(bool b);

    // The scope in which children are resolved, and the argument list handed to every child access.
    virtual bool setAccessorScope(const OMScopePtr& scope);
    virtual bool setAccessorArgumentList(const OMArgList& argumentList);

    virtual bool setEmptyArray(size_t idx);
    virtual bool setEmptyArray(const std::string& attr);
    virtual bool setEmptyArray();
    virtual bool setEmptyMap(size_t idx);
    virtual bool setEmptyMap(const std::string& attr);
    virtual bool setEmptyMap();
    virtual bool setError(size_t idx);
    virtual bool setError(const std::string& attr);
    virtual bool setError();
    virtual bool setNaN(size_t idx);
    virtual bool setNaN(const std::string& attr);
    virtual bool setNaN();
    virtual bool setNull(size_t idx);
    virtual bool setNull(const std::string& attr);
    virtual bool setNull();
    virtual bool setUndefined(size_t idx);
    virtual bool setUndefined(const std::string& attr);
    virtual bool setUndefined();

    // --- reference paths (QvlOMAccessorPath.cpp) ---
    // A reference ("main/val2", "other/val5[1]", "count()/*.*/<=v2") selects nodes below the accessor's node.
    // Each access compiles it into a chain of match nodes, walks the node with it (marking the node as a data
    // structure for the walk, so that children created on the way link to it) and shapes the matches by the
    // reference type: none leaves `result` as it was (an empty handle becomes a new Undefined node), one gives
    // that node (in an Array for OM_REF_SELECTOR_ARRAY), several the first (OM_REF_SELECTOR_FIRST_MATCH) or an
    // Array of all. A reference cut at its 1000th segment is read but never written.

    // SET assigns `result` (the value on entry) to every match and creates missing keys and indices on the
    // way; GET_CREATE creates them; GET reads.
    virtual void accessOMNode_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                       const std::string& reference, OMNodePtr& result, ReferenceType referenceType);
    // After a path access that failed: whether the walk told its reason itself (a walk nested deeper than 1000
    // levels, a key search past its bound), in the script error log, or was stopped by a termination or a
    // time-out, which tell themselves; a caller then adds no line of its own.
    bool isWalkFailureTold() const { return fWalkFailureTold; }
    // GET only; never creates the accessor's node.
    virtual void accessOMNodeReadOnly_yielding(const TaskPtr& task, bool& success, const std::string& reference,
                                               OMNodePtr& result, ReferenceType referenceType) const;
    // The shaped matches; `result` is empty after a failure. A missing accessor node becomes an empty Map.
    virtual void get_yielding(const TaskPtr& task, OMNodePtr& result, const std::string& reference,
                              ReferenceType referenceType);
    // Assigns the value to every match, creating what is missing; afterwards `value` holds an Array of the
    // assigned nodes when something matched. A missing accessor node becomes an empty Map.
    virtual void set_yielding(const TaskPtr& task, bool& success, const std::string& reference, OMNodePtr& value);

    // The trimmed, non-empty segments from `it` to the end of the text (or a NUL byte), at most 1000; `it` is
    // left where reading stopped. '/' separates, '[' starts a new segment (except inside a segment that begins
    // with a quantifier character), a backslash makes the next character literal.
    static std::vector<std::string> parseReferenceSegments(const std::string& reference,
                                                           std::string::const_iterator& it);
    static std::vector<std::string> parseReferenceSegments(const std::string& reference);
    // The root of the compiled chain; empty when the reference has no segment or a segment is malformed.
    static std::shared_ptr<MatchNode> parseReference(const std::string& reference);
    // The same; `isTruncated` tells whether segments past the 1000th were left out.
    static std::shared_ptr<MatchNode> parseReference(const std::string& reference, bool& isTruncated);
    // The normal form of the reference from `it`: its segments joined by single '/'.
    static std::string parseReference(const std::string& reference, std::string::const_iterator& it);
    // Reads the quantifier prefix of a regular-expression segment into the level range and the rest into
    // `regExpStr`.
    static bool extractRegExpStr(const std::string& segmentRegExpStr, uint64_t& from, uint64_t& to,
                                 std::string& regExpStr);
    // "ignore" and "process"; "none" (logged) for any other phase.
    static std::string functionPhaseToStr(FunctionPhase functionPhase);
    // NONE (logged) for a text that names no phase.
    static FunctionPhase functionPhaseFromStr(const std::string& functionPhaseStr);
    // --- end of reference paths ---

    // --- text forms ---
    // The JSON-like text that the script parser reads back: strings and keys quoted and escaped, map keys in
    // key order, "{"a":1, "b":"x"}". The index and key forms give the empty text for a missing child.
    virtual std::string stringify(size_t idx) const;
    virtual std::string stringify(const std::string& attr) const;
    virtual std::string stringify() const;
    // The stringify text, true when it stays within the text cap (OMStored::maxTextLength); false when it would
    // pass it (the walk then stops at the first entry after the cap, and `out` holds a part of the text) or
    // when it holds containers nested deeper than the walk limit, with `failure` set as
    // OMNode::textValueWithinCap sets it.
    bool stringifyWithinCap(std::string& out, IOMNode& failure) const;
    // Whether a value's text holds all of it: WHOLE, or what keeps it from being whole (stringify writes null in
    // such a container's place).
    enum class WholeText { WHOLE, TOO_DEEP, HOLDS_ITSELF };
    // The stringify text as data that reads back as the same value: WHOLE when no container in it is nested more
    // than `levels` deep and none holds itself; otherwise the fault, and `out` is no such text. Nothing is logged.
    WholeText stringifyWhole(std::string& out, size_t levels) const;
    // The readable text: strings and keys bare, blanks inside the brackets, "{ a: 1,b: x }", "[ 1, x ]".
    virtual std::string toString(size_t idx) const;
    virtual std::string toString(const std::string& attr) const;
    virtual std::string toString() const;
    // The type name as the script operator typeof gives it ("number", "string", "object" ...); "error" when
    // the accessor holds no node.
    virtual std::string typeOf() const;

private:
    // The containers open on the path of one text walk; a walk stops at a container already open on it and
    // below MAX_TEXT_DEPTH containers.
    struct TextWalk;
    // Appends the node's text: the JSON-like form of `stringify` when `json` holds, else the readable form of
    // `toString`; one walk writes both. False when the walk refused the node (a container) and the readable
    // form leaves its entry out.
    template <bool json>
    bool appendText(std::string& out, TextWalk& walk) const;
    // Makes a missing node with the factory the setter form names; false (logged) when it cannot be made.
    bool ensureNode(OMType containerType);
    // The synchronous child access by index or key (accessOMNode).
    template <class Key>
    bool accessOMNodeAtOnce(AccessType accessType, const Key& key, OMNodePtr& result);
    // Reaches (creating) the child for a value setter; false without a log line when it is not there.
    bool reachChild(size_t idx, OMNodePtr& omNode);
    bool reachChild(const std::string& attr, OMNodePtr& omNode);

    OMNodePtr fOMNode;
    OMScopePtr fAccessorScope;
    OMArgList fAccessorArgumentList;
    // What the last path access's walk said of its failure (isWalkFailureTold).
    mutable bool fWalkFailureTold = false;
};

// True when the String payload of a sorts before that of b, byte by byte (a proper prefix first).
bool compareNodesByString(const OMNodePtr& a, const OMNodePtr& b);

} // namespace Qvl
