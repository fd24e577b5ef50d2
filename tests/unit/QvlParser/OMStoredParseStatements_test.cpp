// Parsing names, calls and l-value chains, and statements: if, while, do-while, the for rewrite, the
// conditional operator, return, break, var and function definitions; and the text and keyword matchers.
#include <set>
#include <string>
#include <vector>

#include "ParserTestHelpers.h"

namespace {

using namespace QvlParserTesting;

// A chain is built link by link; a constant index decides the link class while parsing.
const ShapeCase kChains[] = {
    {"a.b.c(x)[i] = v", "(= a.b.c(x)[{i}] v)", ""},
    {"a[1]", "a[1]", ""},
    {"a['x']", "a.x", ""},
    {"a[1.5]", "a[{1.500000}]", ""},
    {"a[i + 1]", "a[{(+ i 1)}]", ""},
    {"a[0][1]", "a[0][1]", ""},
    {"a . b", "a.b", ""},
    {"a .b", "a.b", ""},
    {"a.\nb", "a.b", ""},
    {"f (x)", "f(x)", ""},
    {"f(a,)", "f(a)", ""},
    {"f()", "f()", ""},
    {"f", "f", ""},
    {"f(a, b)", "f(a b)", ""},
    {"f(a, g(b, c))", "f(a g(b c))", ""},
    {"f(1)(2)", "(f(1))(2)", ""},
    {"(f)(x)", "(f)(x)", ""},
    {"(a + b).c", "(+ a b).c", ""},
    {"a.push(x)", "a.#push(x)", ""},
    {"a.if", "a.#if", ""},
    {"a.length + 2", "(+ a.#length 2)", ""},
    {"a.toUpperCase()", "a.#toUpperCase()", ""},
    {"reference('a') = 1212", "(= #reference(\"a\") 1212)", ""},
    {"a.reference('*.+/x') = 9", "(= a.#reference(\"*.+/x\") 9)", ""},
    {"$a_1", "$a_1", ""},
    {"_9", "_9", ""},
    {"(a\n.b)", "a.b", ""},
    {"a\xC3", "a", "\xC3"},
};

// Braces in an expected shape mark an index kept as an expression: a[i + 1] gives a[{(+ i 1)}],
// while the constant 1 gives a[1] and the constant 'x' gives the same link as a.x. The constant
// 1.5 is no whole number, so it stays in braces as well. Names such as push, length and if print
// with a '#' after the dot, which keeps them apart from plain attributes like b.
TEST_F(ParserTest, NamesCallsAndChains) { expectShapes(std::begin(kChains), std::end(kChains)); }

// A for loop has no shape of its own. Its initialization goes before a while, and its iteration is
// appended to the body: "for (i = 0; i < 3; i++) s = s + i" becomes i = 0, then a while on i < 3
// whose body is the assignment followed by i++. Parts left empty are dropped, so with ';' as the
// body only i++ is repeated, and without an initialization the while stands alone. An empty or
// undefined condition becomes true, not a loop that never runs.
const ShapeCase kStatements[] = {
    {"if (a) b else c", "(if a b c)", ""},
    {"if (a) b\nelse c", "(if a b c)", ""},
    {"if (a) b; else c", "(if a b c)", ""},
    {"if (a) b", "(if a b undefined)", ""},
    {"if (a) b; elsewhere = 1", "(if a b undefined)", "elsewhere = 1"},
    {"if (a) { b; c } else { d }", "(if a (; b c) d)", ""},
    {"if (a) b else if (c) d else e", "(if a b (if c d e))", ""},
    {"if (a) b else c; d", "(if a b c)", "d"},
    {"if(a)b", "(if a b undefined)", ""},
    {"while (i < 3) i++", "(while (< i 3) (i++))", ""},
    {"while (n) n = n - 1; rest", "(while n (= n (- n 1)))", "rest"},
    {"do { x++ } while (x < 3)", "(do-while (< x 3) (x++))", ""},
    {"do {x++} while x < 3", "(do-while (< x 3) (x++))", ""},
    {"do {} while (x)", "(do-while x undefined)", ""},
    {"for (;;) x", "(while true x)", ""},
    {"for (i = 0; i < 3; i++) s = s + i", "(; (= i 0) (while (< i 3) (; (= s (+ s i)) (i++))))", ""},
    {"for (i = 0; i < 3; i++);", "(; (= i 0) (while (< i 3) (i++)))", ""},
    {"for (; undefined; ) x", "(while true x)", ""},
    {"for (var i = 0, j = 1; i < j; i++, j--) { f(i) }",
     "(; var (, (= i 0) (= j 1)) (while (< i j) (; f(i) (, (i++) (j--)))))", ""},
    {"c ? a : b", "(?: c a b)", ""},
    {"c ? a + 1 : b - 1", "(?: c (+ a 1) (- b 1))", ""},
    {"a ? b ? c : 2 : e", "(?: a (?: b c 2) e)", ""},
    {"return 1; a = 2", "(return 1)", "a = 2"},
    {"return;", "(return undefined)", ""},
    {"return", "(return undefined)", ""},
    {"return a + b", "(return (+ a b))", ""},
    {"break", "break", ""},
    {"debugger", "debugger", ""},
    {"{ break; }", "(; break undefined)", ""},
    {"(a + b) * c", "(* (+ a b) c)", ""},
    {"((a))", "a", ""},
};

// The unread rest counts as much as the shape. In "if (a) b; elsewhere = 1" the parser has to pass
// the ';' to look for an else, then leave "elsewhere = 1" whole, because else is only the
// beginning of a longer name there.
TEST_F(ParserTest, Statements) { expectShapes(std::begin(kStatements), std::end(kStatements)); }

// A body that is a single value is wrapped in a return: { 1 + 2 } folds to 3 and gives (return 3),
// and an empty body, or one holding just {}, returns undefined. A body of several statements such
// as { a; b } stays a plain sequence.
const ShapeCase kFunctions[] = {
    {"function f() {}", "function f(){(return undefined)}", ""},
    {"function (a, b) { return a + b }", "function (a b){(return (+ a b))}", ""},
    {"function f(a,) {}", "function f(a){(return undefined)}", ""},
    {"function f(a) { a; b }", "function f(a){(; a b)}", ""},
    {"function f() { {} }", "function f(){(return undefined)}", ""},
    {"function f() { 1 + 2 }", "function f(){(return 3)}", ""},
    {"function f() { return 1 }(2)", "(function f(){(return 1)})(2)", ""},
    {"x = function(a) { return a }", "(= x function (a){(return a)})", ""},
    {"f = function g(){} + 1", "(= f (+ function g(){(return undefined)} 1))", ""},
};

// A definition is also an operand, so it can be called on the spot with (2), assigned, or added
// to, and the text after its '}' still belongs to the same expression.
TEST_F(ParserTest, FunctionDefinitions) { expectShapes(std::begin(kFunctions), std::end(kFunctions)); }

TEST_F(ParserTest, AFunctionBodyRecordsItsLocalVariables) {
    const Parsed parsed = parse("function f(a) { var b = a, c; d = 1; return b }");
    // The checks below use the signature of a function node, so another node type has to stop the
    // test here.
    ASSERT_EQ(parsed.type(), OMType::Function);
    const auto signature = parsed.node->getFunctionSignature();
    // The function's own name is entry 0 of the list, which puts the first declared parameter, a,
    // at index 1.
    EXPECT_EQ(signature->getParameterList(), (std::vector<std::string>{"f", "a"}));
    // c counts although it has no initial value. d is assigned without var and a is a parameter,
    // so neither is a local variable.
    EXPECT_EQ(signature->getLocalVariables(), (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(parsed.node->getFunctionName(), "f");
}

// Several rows are near twins of texts that parse. push(x) needs an object before it, as in
// a.push(x). A ';' may stand before else but not before the while of a do. A line end between f
// and its '(' breaks the call even inside parentheses, where "(a\n.b)" reads on. The message also
// depends on the place: '#' as the first thing in a function body is an invalid scope, after "a;"
// an invalid expression in the sequence.
const FailCase kFailures[] = {
    {"a[-1]", "negative index value"},
    {"a[1", "unexpected end of inputStream"},
    {"a[1}", "unexpected closing bracket"},
    {"a[1, 2]", "closing ']' expected"},
    {"a[#]", "parse error in index value"},
    {"a.", "unexpected end of inputStream"},
    {"f(a b)", "expected ',' or ')'; argument list parse failed"},
    {"f(a", "unexpected end of inputStream"},
    {"f(#)", "argument parse failed"},
    {"push(x)", "unexpected token"},
    {"pop()", "unexpected token"},
    {"size()", "unexpected token"},
    {"else", "unexpected keyword"},
    {"a : b", ""},
    {"(f\n(x))", "expected closing ')'"},
    {"(a + b", "unexpected end of inputStream"},
    {"(#)", "parenthesized subexpression parse failed"},
    {"if a", "expected '('"},
    {"if", "unexpected end of inputStream"},
    {"if (#) a", "invalid expression in condition"},
    {"if (a) #", "invalid expression"},
    {"if (a) b else #", "invalid expression"},
    {"while x", "expected '('"},
    {"do x++; while (x < 3)", "missing while"},
    {"do # while (x)", "invalid body in do-while"},
    {"do x while (#)", "invalid condition in do-while"},
    {"for x", "expected '(' in for"},
    {"for (#;;) x", "invalid initialization in for"},
    {"for (; #;) x", "invalid condition in for"},
    {"for (;; #) x", "invalid iteration in for"},
    {"for (;;) ]", "invalid expression in 'for' body"},
    {"for (;;", "unexpected end of inputStream"},
    {"return ]", "parse error in return value"},
    {"function f(1) {}", "empty parameter name"},
    {"function 1f() {}", "expected function name or parameter list"},
    {"function f {}", "expected '(' for parameter list"},
    {"function f() x", "no function scope '{'"},
    {"function f(a b) {}", "expected ')' or ',' in parameter list"},
    {"function f(#) {}", "cannot parse parameter"},
    {"function f() { # }", "invalid scope"},
    {"function f() { a; # }", "invalid expression in sequence"},
    {"function f() { a", "unexpected end of inputStream"},
    {"function", "unexpected end of inputStream"},
};

TEST_F(ParserTest, StatementsThatFail) {
    for (const FailCase& c : kFailures) expectFailure(c);
}

// The second ':' follows the name d, which fails the inner second option: the statement fails, none of it kept;
// so does a conditional without its ':'.
TEST_F(ParserTest, ANestedConditionalEndingInANameFails) {
    // With 2 in place of d the same nesting parses, as a row of kStatements shows, so it is the
    // name before the ':' that matters and not the depth.
    expectFailure({"a ? b ? c : d : e", "invalid second value"});
    // No operator joins a and b, so the first option ends at a and b stands where the ':' has to
    // be.
    expectFailure({"c ? a b", "missing : in ?:"});
}

// A named function's body too: the byte 0 is a syntax error with its reason, and no check fails.
TEST_F(ParserTest, TheZeroByteAtTheStartOfAFunctionBodyIsASyntaxError) {
    // The length is passed because a string built from the bare literal would stop at the byte 0:
    // 14 characters up to the '{', the zero and the '}' make 16.
    const Parsed parsed = parse(std::string("function f() {\0}", 16));
    EXPECT_FALSE(parsed.success);
    // The whole list is compared, so a second error added by an enclosing level of the parse would
    // fail the test too.
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{"unexpected character"});
    EXPECT_FALSE(logged("SANITY_CHECK failed"));
}

// One matcher call and the stream position it leaves. A keyword has to end where the word ends:
// "else{" and "else" at the end of the input match, "elsex" and "else1" do not, and case counts.
struct MatchCase {
    const char* text;
    // An empty text matches by skipping blanks alone, so "  ab" moves the stream from 0 to 2.
    const char* expected;
    bool keyword;
    bool matched;
    // Skipped blanks count: "   :x" ends at 3 + 1 = 4 and " else x" at 1 + 4 = 5.
    uint64_t position;  // of the stream afterwards
};

// A failed match leaves the stream where it was, before the blanks it skipped.
const MatchCase kMatches[] = {
    {"   :x", ":", false, true, 4},
    {"   ;x", ":", false, false, 0},
    {"", ":", false, false, 0},
    {"  ab", "", false, true, 2},
    {"else{", "else", true, true, 4},
    {" else x", "else", true, true, 5},
    {"elsex", "else", true, false, 0},
    {"else1", "else", true, false, 0},
    {"else", "else", true, true, 4},
    {"els", "else", true, false, 0},
    {"Else", "else", true, false, 0},
};

TEST_F(ParserTest, TextAndKeywordMatchers) {
    for (const MatchCase& c : kMatches) {
        auto node = ParseNode::make();
        // A stream that keeps what it has read, so that every position can be gone back to.
        auto stream = std::make_shared<TricklingStream>(c.text);
        // Starts as the opposite of the expected result, so a matcher that never sets it fails the
        // check.
        bool success = !c.matched;
        // The body holds node, stream, success and the case by reference, which works because the
        // task is run to its end within this pass of the loop.
        auto task = QvlTaskTesting::TestTask::create([&](const Qvl::TaskPtr& self, QvlTaskTesting::TestTask&) {
            if (c.keyword) {
                node->parseKeyword_yielding(self, success, stream, c.expected);
            } else {
                node->parseChars_yielding(self, success, stream, c.expected);
            }
        });
        // The stream reports no data before each character, so one timeslice need not finish the
        // match, and slices are run until the task is completed.
        task->setInteractionLevel(Qvl::AsyncIOType::ASYNC_IO);
        while (!task->isTaskCompleted()) task->runTimeslice(-1);
        EXPECT_EQ(success, c.matched) << c.text;
        // Checked after failures too: "elsex" differs from else only at its fifth character, and
        // the stream still has to be back at 0.
        EXPECT_EQ(stream->getPos(), c.position) << c.text;
    }
}

} // namespace
