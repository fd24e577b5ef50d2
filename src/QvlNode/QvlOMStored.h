// The stored value node: a type code plus the payload of that type (scalars, text, arrays, maps, functions,
// expressions). Every value a script computes or reads is one, and every scope is one.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl {

class InputStream;
class NumberScanner;
// Where a parse stops; defined with the parser's states in QvlParser/QvlParseState.h.
enum class ParseType : uint32_t;

class OMStored : public virtual OMNode {
    // The parser's and the evaluator's operations that the members below call: they work on the node's payload
    // and its protected parse steps as the members' own bodies would.
    friend class StoredParser;
    friend class NodeEvaluator;
    friend class CompiledFunction;

public:
    // Per-attribute permission bits of a Map's entries; an attribute without an entry has all (7).
    static constexpr uint32_t PERMISSION_READ = 1;
    static constexpr uint32_t PERMISSION_WRITE = 2;
    static constexpr uint32_t PERMISSION_ALL = 7;

    ~OMStored() override;

    // --- factories: every one starts from undefinedFactory ---
    static std::shared_ptr<OMStored> undefinedFactory();
    static std::shared_ptr<OMStored> nullFactory();
    static std::shared_ptr<OMStored> nanFactory();
    static std::shared_ptr<OMStored> errorFactory();
    static std::shared_ptr<OMStored> arrayFactory();
    static std::shared_ptr<OMStored> mapFactory();
    static std::shared_ptr<OMStored> dateFactory(int64_t d);
    static std::shared_ptr<OMStored> factory(const std::string& str);
    static std::shared_ptr<OMStored> factory(const std::shared_ptr<OMMap>& map);
    static std::shared_ptr<OMStored> factory(const OMArgList& array);
    static std::shared_ptr<OMStored> factory(const std::shared_ptr<FunctionSignature>& functionSignature,
                                             const std::shared_ptr<OMExpression>& expression);
    static std::shared_ptr<OMStored> factory(const std::shared_ptr<OMExpression>& expression);
    static std::shared_ptr<OMStored> factory(const IOMNode& fromOMNode);
    static std::shared_ptr<OMStored> factory(double d);
    static std::shared_ptr<OMStored> factory(const char* str);
    static std::shared_ptr<OMStored> factory(int64_t i);
    static std::shared_ptr<OMStored> factory(bool b);
    // New nodes of the literal values a parse reads (a document holds thousands of them): each is set in
    // place, since a node just made holds nothing for a setter to release first. Each gives the node the
    // matching setter gives (a Float NaN stays a Float, as set(double) stores it).
    static std::shared_ptr<OMStored> literalIntFactory(int64_t i);
    static std::shared_ptr<OMStored> literalFloatFactory(double d);
    static std::shared_ptr<OMStored> literalBoolFactory(bool b);
    static std::shared_ptr<OMStored> literalTextFactory(std::string_view text);
    static std::shared_ptr<OMStored> literalNullFactory();
    // An Array node over `elements`, which it takes over.
    static std::shared_ptr<OMStored> literalArrayFactory(OMArray&& elements);
    static std::shared_ptr<OMStored> rewrapFactory(IOMNode& node);
    static std::shared_ptr<const OMStored> rewrapFactory(const IOMNode& node);

    // Number of live stored nodes (scopes included).
    static int64_t getOMStoredCount();
    // A node kept per thread for reuse (a return wrapper) is left out of that number while it waits (`kept`
    // true) and counted again when it is taken back into use (`kept` false).
    static void countNodeKeptForReuse(bool kept) { fOMStoredCount += kept ? -1 : 1; }
    // True when the node carries an attribute permission table of its own.
    bool hasAttrPermissionTable() const { return fRare && fRare->permissions != nullptr; }
    // True when the node is an Int that a new Int node of another value could replace without anything telling
    // the two apart, as long as nothing but its one holder reaches it: no rare parts, no data-structure link.
    bool isPlainInt() const {
        return fType == OMType::Int && !fRare && !fIsDataStructure && fDataStructureParent.expired();
    }
    // Gives such a node, held by one entry alone, the value an assignment of a new Int node would store there.
    void setIntInPlace(int64_t value) { fUnion.fInt = value; }

    // --- payload getters and setters ---
    OMType getType() const override { return fType; }
    bool getBool() const override;
    int64_t getDate() const override;
    double getFloat() const override;
    std::shared_ptr<OMExpression> getExpression() const override;
    std::shared_ptr<FunctionSignature> getFunctionSignature() const override;
    const GUIDClass* getGUID() const override;
    int64_t getInt() const override;
    std::string getString() const override;
    std::vector<std::string> getMapKeys() const override;
    std::shared_ptr<OMStored> getOMStoredPtr() override;
    const OMStored* asStoredNode() const override { return this; }
    using IOMNode::asStoredNode;
    size_t getSize() const override;
    std::shared_ptr<IOMNodeIterator> getNodeIterator() const override;

    // The container payloads themselves (shared, never copied); empty unless the type matches.
    const OMArgList& getArray() const { return fArray; }
    const std::shared_ptr<OMMap>& getMap() const { return fMap; }
    // Iteration hooks of the stored-node iterator.
    bool getArray(OMArray::const_iterator& it) const;
    bool getMap(OMMap::const_iterator& it) const;
    bool atEnd(const OMMap::const_iterator& position) const override;
    bool atEnd(const OMArray::const_iterator& position) const override;

    uint32_t getAttrPermissions(const std::string& attribute) const;
    bool setAttrPermissions(const std::string& attribute, uint32_t bits);

    bool push(const OMNodePtr& child) override;
    OMNodePtr pop() override;

    using OMNode::set;
    OMNodePtr set(const OMNodePtr& from) override;
    OMNodePtr set(const IOMNode& from) override;
    bool set(const std::shared_ptr<FunctionSignature>& functionSignature,
             const std::shared_ptr<OMExpression>& expression) override;
    bool set(const std::shared_ptr<OMExpression>& expression) override;
    bool set(const std::shared_ptr<OMMap>& map) override;
    bool set(const OMArgList& array) override;
    bool set(const char* str) override;
    bool set(const std::string& str) override;
    // The same for a text built just for this node: it is taken over, not copied.
    bool setMovedString(std::string&& str);
    // Appends `size` bytes to the text of this String node in place (the bytes must not lie in that text).
    // The buffer grows geometrically, so that a text built by appends costs a constant per byte; a long text
    // moves to its larger buffer, and a long tail is appended, in pieces that look for a time-out or a
    // termination. False when the work stopped or the node is no String: the text is then as before.
    bool appendToString(const char* data, size_t size);
    // The text of a String node, read in place; null for every other type.
    const std::string* getStringPayload() const { return fType == OMType::String ? &fString : nullptr; }
    // The expression of an Expression or Function node, read in place without a copy of its handle; null for
    // every other type.
    OMExpression* getExpressionPayload() const {
        return fType == OMType::Expression || fType == OMType::Function ? fExpression.get() : nullptr;
    }
    bool set(int64_t i) override;
    bool set(double d) override;
    bool set(bool b) override;
    bool setDate(int64_t d) override;
    bool setEmptyArray() override;
    bool setEmptyMap() override;
    bool setError() override;
    bool setNaN() override;
    bool setNull() override;
    bool setGUID(const GUIDClass* guid);

    // --- child access and assignment ---
    void accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                       const OMArgList& args, AccessType accessType, const std::string& attribute,
                                       OMNodePtr& result) override;
    void accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                       const OMArgList& args, AccessType accessType, size_t index,
                                       OMNodePtr& result) override;
    void accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                               const OMArgList& args, size_t index,
                                               OMNodePtr& result) const override;
    void accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                               const OMArgList& args, const std::string& attribute,
                                               OMNodePtr& result) const override;
    // The child access that writes (SET, GET_CREATE), by key or by index and without arguments, as the resumable
    // access above does it: one step that never suspends, done at once. A Map's entry, an Array's element (named
    // by its index or a key of digits); false for any other node, with arguments, or after a logged refusal.
    // `result` is the node to store, or empty to take the child's node (a new Undefined node when there is
    // none); it is the stored node afterwards.
    bool writeChildAtOnce(const OMArgList& args, AccessType accessType, const std::string& attribute,
                          OMNodePtr& result);
    bool writeChildAtOnce(const OMArgList& args, AccessType accessType, size_t index, OMNodePtr& result);
    bool erase(const std::string& attribute) override;
    bool erase(size_t index) override;
    void set_yielding(const TaskPtr& task, OMNodePtr& result, size_t index, const OMNodePtr& value) override;
    void set_yielding(const TaskPtr& task, OMNodePtr& result, const std::string& attribute,
                      const OMNodePtr& value) override;
    void setAndAccess_yielding(const TaskPtr& task, bool& success, size_t index, OMNodePtr& value) override;
    void setAndAccess_yielding(const TaskPtr& task, bool& success, const std::string& attribute,
                               OMNodePtr& value) override;
    void setAndAccess_yielding(const TaskPtr& task, bool& success, OMNodePtr& value) override;
    bool setUndefined() override;

    // --- evaluation and function calls ---
    // The node's value in the scope: an Expression runs, an Array or Map is rebuilt from its evaluated
    // children, a named Function defines itself in the scope, anything else is its own value.
    void eval_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope,
                       HandleReturnValue handleReturnValue) override;
    // Calls this Function node in a new function scope under `scope`, binding "this", the parameters, the
    // locals and "arguments"; `result` is the body's value without return wrapper, empty on failure.
    virtual void callNodeAsFunction_yielding(const TaskPtr& task, OMNodePtr& result, bool isMethodCall,
                                             const OMNodePtr& thisNode, const OMArgList& arguments,
                                             const OMScopePtr& scope);
    // Calls the function of that name: the this-node's member for a method call, else the scope's variable.
    // `result` stays empty when none is found or the call fails.
    static void functionOperation_yielding(const TaskPtr& task, OMNodePtr& result, const std::string& functionName,
                                           bool isMethodCall, const OMNodePtr& thisNode, const OMArgList& arguments,
                                           const OMScopePtr& scope);
    // The Function node a call by name runs (the first step of functionOperation_yielding, which never
    // suspends): the this-node's member for a method call, else the scope's variable, as a stored node; null
    // when neither names one.
    static std::shared_ptr<OMStored> functionToCall(const std::string& functionName, bool isMethodCall,
                                                    const OMNodePtr& thisNode, const OMScopePtr& scope);
    // The same by the built-in's token, whose text names the function.
    static void functionOperation_yielding(const TaskPtr& task, OMNodePtr& result, Token token, bool isMethodCall,
                                           const OMNodePtr& thisNode, const OMArgList& arguments,
                                           const OMScopePtr& scope);

    // --- deep copy and cloning ---
    static std::shared_ptr<OMStored> cloneFactory(const IOMNode& from, size_t cloneNestLevel);
    // The same from a handle, which must not be empty.
    static std::shared_ptr<OMStored> cloneFactory(const OMNodePtr& from, size_t cloneNestLevel);
    OMNodePtr clone(size_t cloneNestLevel) const override;
    bool setTo(const IOMNode& from, size_t cloneNestLevel) override;

    // --- token table ---
    // The two tables fill on the first lookup of either kind and then hold the same 64 pairs.
    static bool initTokens();
    static bool defineToken(Token token, const std::string& tokenStr);
    // `Token::_none` for every word outside the table; matched exactly, with case.
    static Token strToToken(const std::string& text);
    // The empty text for `Token::_none` and for the values without a word.
    static const std::string& tokenToStr(Token token);
    // Empties both tables, so that the next lookup fills them again (tests).
    static void resetTokenTablesForTests();

    // --- number scanning ---
    // Radix codes: -1 decimal with fraction and exponent, -2 decimal or 0x-hexadecimal integer, -3 both;
    // or a radix from 2 to 36. The node becomes an Int when the value is integral and fits, else a Float,
    // and NaN when no digit was read; characters after the number stay unread.
    static constexpr int RADIX_FLOAT = -1;
    static constexpr int RADIX_INT = -2;
    static constexpr int RADIX_NUMBER = -3;
    virtual bool parseNum(const std::string& text, int radix);
    virtual bool parseNum(const std::shared_ptr<InputStream>& stream, int radix);

    // The longest text a String may hold: a text that would grow longer is refused ("text too long"), so that
    // a script doubling a text ends with an error long before it exhausts the memory.
    static constexpr size_t MAX_TEXT_LENGTH = size_t{1} << 30;
    // The cap in force: MAX_TEXT_LENGTH, except in tests, which lower it to reach it without a gigabyte of text.
    static size_t maxTextLength() { return fMaxTextLength; }
    static void setMaxTextLengthForTests(size_t length) { fMaxTextLength = length; }

    // --- script parser ---
    // How deep parses may nest (brackets, braces, nested statements, waiting prefix operators and the links
    // of one name chain); deeper input fails with "nesting too deep".
    static constexpr uint64_t MAX_PARSE_NEST_LEVEL = 400;

    // --- whole scripts: statement lists and script files ---
    // Parses every statement the stream holds, up to its end, into this node: the value of a single
    // statement as the parser stored it, or the `;` sequence of all statements. On failure (a statement that
    // does not parse, after "parsing failed" in the script error log) the node is Undefined and `success`
    // false.
    virtual void parseExpressionList_yielding(const TaskPtr& task, bool& success,
                                              const std::shared_ptr<InputStream>& inputStream);
    // The read-evaluate-print loop over the task's input stream (a prompted stream): each statement is parsed
    // into this node, evaluated in the scope, and its value's text and a line feed are written to the stream
    // when a blank, tab or line end follows the statement (a ';' drops the value). A statement that does not
    // parse is neither evaluated nor printed. Runs until the input ends; `success` true then.
    virtual void parseAndEvalStream_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope);
    // Runs the script file at the path in the scope: reads and parses it, pushes its full path on the scope's
    // script file stack, evaluates it and pops the path again. `result` is the script's value, empty when
    // the file is missing, cannot be read or does not parse (or its last statement gave none). A file that does
    // not parse is told in one error line, "script did not run: PATH: " and the parser's reason. `stage`, when
    // given, tells how far the run came: PARSED once the file has parsed and its statements begin to run. The
    // path is popped exactly once, also when the run is abandoned before it ends (its task timed out or was
    // dropped).
    static void evalScript_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope,
                                    const std::string& scriptFilePath, HandleReturnValue handleReturnValue,
                                    ScriptFileStage* stage = nullptr);

private:
    static inline size_t fMaxTextLength = MAX_TEXT_LENGTH;
    static std::map<Token, std::string> fTokenToStrMap;
    static std::unordered_map<std::string, Token> fStrToTokenMap;
    // Stores what a finished scan found (NaN, Int or Float) into this node.
    bool storeScannedNumber(const NumberScanner& scanner);

protected:
    // --- script parser ---
    // Reads one expression from the stream into this node, resumably (see QvlParseFrame.cpp). A nested
    // parse passes its own nest level plus one; `parseType` says where the expression stops. `success` is
    // true only when an expression was read, reduced and stored and its value is no Error.
    virtual void parseExpression_yielding(const TaskPtr& task, bool& success,
                                          const std::shared_ptr<InputStream>& inputStream, uint64_t nestLevel,
                                          ParseType parseType);
    // Skips blanks and matches `chars` exactly; without a match the stream is put back where it was.
    virtual void parseChars_yielding(const TaskPtr& task, bool& success, const std::shared_ptr<InputStream>& stream,
                                     const std::string& chars);
    // As parseChars_yielding, and the match must not go on as a longer name.
    virtual void parseKeyword_yielding(const TaskPtr& task, bool& success,
                                       const std::shared_ptr<InputStream>& stream, const std::string& keyword);
    // Applies the waiting prefix operators to `operand` (innermost first) and pushes the result, which
    // `operand` then holds, on `operandStack`.
    virtual void pushOperandOnStack_yielding(const TaskPtr& task, bool& success, OMNodePtr& operand,
                                             std::vector<UnOp>& unOpStack, std::vector<OMNodePtr>& operandStack);

    OMStored();
    // The write of a Map's entry by key (SET or GET_CREATE) as the child access does it, at once: `result` is
    // the node to store, or empty to take the entry's node (a new Undefined node when there is none); it is
    // the stored node afterwards. False after a logged refusal (no write permission, another access type).
    bool writeMapEntry(AccessType accessType, const std::string& attr, OMNodePtr& result);
    // The same for an Array's element by index: the gap up to the index is filled with Undefined nodes (a gap
    // too wide is refused).
    bool writeArrayElement(AccessType accessType, size_t idx, OMNodePtr& result);
    // Fills the Array with Undefined nodes up to the index (it then has an element there); false when that gap is
    // too wide (refused, as a script error) or a node cannot be made.
    bool fillArrayUpTo(size_t idx);
    // `negative`: the parser read a '-' right before the number, which belongs to it (see NumberScanner::reset).
    virtual void parseNum_yielding(const TaskPtr& task, bool& success, const std::shared_ptr<InputStream>& stream,
                                   int radix, bool negative = false);

    OMType fType = OMType::Undefined;
    // Scalar payload; zero after construction and after every reset. A GUID node holds its GUID (a hold taken
    // by setGUID, given back by the reset and the destructor).
    union {
        bool fBool;
        int64_t fInt;
        double fFloat;
        int64_t fDate;
        const GUIDClass* fGUID;
    } fUnion{};
    std::string fString;
    OMArgList fArray;
    std::shared_ptr<OMMap> fMap;
    // Per-attribute permission bits, made when an attribute first gets fewer than all: most nodes never
    // have any, and an empty table in every node would cost its making and its release. No table and an
    // empty one both mean that every attribute has all.
    using AttrPermissions = std::unordered_map<std::string, uint32_t>;
    // The parts that few nodes carry, made when one is first set: the permission table and the signature of a
    // Function. Every node of a document pays one pointer for them instead of room for both.
    struct RareParts {
        std::unique_ptr<AttrPermissions> permissions;
        std::shared_ptr<FunctionSignature> signature;
    };
    std::unique_ptr<RareParts> fRare;
    RareParts& rareParts() {
        if (!fRare) fRare = std::make_unique<RareParts>();
        return *fRare;
    }
    bool hasAttrPermissions() const { return fRare && fRare->permissions && !fRare->permissions->empty(); }
    // This node's permissions become a copy of `from`'s (none when it has none).
    void copyAttrPermissionsFrom(const OMStored& from) {
        if (from.hasAttrPermissions()) {
            auto copy = std::make_unique<AttrPermissions>(*from.fRare->permissions);
            rareParts().permissions = std::move(copy);
        } else if (fRare) {
            fRare->permissions.reset();
        }
    }
    // The signature of a Function node; empty for every other node.
    const std::shared_ptr<FunctionSignature>& functionSignature() const {
        static const std::shared_ptr<FunctionSignature> none;
        return fRare ? fRare->signature : none;
    }
    std::shared_ptr<OMExpression> fExpression;

    static int64_t fOMStoredCount;
};

} // namespace Qvl
