// The plain data text read without the parser's nested parses: what it reads it reads as the parser does, what it
// does not take it leaves to the parser, and it reads containers as deep as it is asked to and no deeper, on a stack
// of its own. Values of every kind written by stringify read back as the same values, by the parser and by this
// reader alike.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlDataText.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlSameValue.h"
#include "QvlTask/TaskTestHelpers.h"

namespace {

using Qvl::OMAccessor;
using Qvl::OMNodePtr;
using Qvl::OMStored;
using Qvl::OMType;
namespace DataText = Qvl::DataText;

class DataTextTest : public QvlTaskTesting::TaskTest {
protected:
    // The text as the script parser reads it (eval of a text, a file read back); empty when it does not parse.
    static std::shared_ptr<OMStored> parsed(const std::string& text) {
        std::shared_ptr<OMStored> node = OMStored::undefinedFactory();
        return Qvl::ParseTask::call(node, text) ? node : nullptr;
    }
    static std::string nested(size_t levels, const std::string& inner = "1") {
        return std::string(levels, '[') + inner + std::string(levels, ']');
    }
};

// What the reader takes it reads as the parser reads it: the same value, the same JSON-like text.
TEST_F(DataTextTest, PlainTextsReadAsTheParserReadsThem) {
    const std::string texts[] = {
        "0", "-0", "42", "-7", "2.5", "-0.25", "0.1", "0.100000", "1e3", "1.5e1", "1e-10", "1e+20", "1e999", "-1e999",
        "1e-400", "-1e-400", "0x1F", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
        "123456789012345678.5", "1.00000000000000001", "0.30000000000000004", "\"text\"", "'single'", "\"\"",
        "\"a\\\"b\\\\c\\nd\\x41\\u00e9\"", "\"line\nend\"", "true", "false", "null", "NaN", "[]", "{}", "[1, 2, 3]",
        "[1, 2, ]", "{\"a\": 1, }", " \t\r\n[ 1 ,\n2 ] \n", "{\"b\":2, \"a\":1}", "{\"k\":1, \"k\":2}",
        "{\"\\x41\":1}", "{'q':\"r\"}", "{\"\":0}", "[[[], {}], {\"x\": [{\"y\": [true, null]}]}]",
        "[1e999, -1e-400, NaN, 0.1, \"t\", [2.5]]", "0x",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::shared_ptr<OMStored> read = DataText::readPlainValue(text, Qvl::OMNode::MAX_WALK_DEPTH);
        const std::shared_ptr<OMStored> byParser = parsed(text);
        ASSERT_TRUE(read);
        ASSERT_TRUE(byParser);
        EXPECT_TRUE(QvlFuzz::sameValue(*read, *byParser));
        EXPECT_EQ(OMAccessor(read).stringify(), OMAccessor(byParser).stringify());
    }
    // The words of values the parser has no literal for: what stringify writes of them.
    EXPECT_EQ(DataText::readPlainValue("undefined", 1)->getType(), OMType::Undefined);
    EXPECT_EQ(DataText::readPlainValue("[error]", 1)->getArray()->at(0)->getType(), OMType::Error);
    // A name may hold the byte 0, which a quoted value may not.
    const std::shared_ptr<OMStored> name = DataText::readPlainValue(std::string("{\"a\0b\":1}", 9), 1);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->getMap()->begin()->first, std::string("a\0b", 3));
}

// Anything else is left to the parser, untouched: operators, programs, names without quotes, texts cut short or
// followed by more, and what the parser refuses.
TEST_F(DataTextTest, OtherTextsAreLeftToTheParser) {
    const std::string texts[] = {
        "", " ", "1 + 2", "-x", "+1", ".5", "x", "{a: 1}", "[1, 2", "[1] 2", "[1 2]", "{\"a\" 1}", "{\"a\":}",
        "[,1]", "function(a){return a}", "{x = 1}", "\"open", "\"a\\", "truex", "nul", "Infinity", "[1,,2]",
        std::string("\"a\0b\"", 5), "1 // comment",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DataText::readPlainValue(text, Qvl::OMNode::MAX_WALK_DEPTH));
    }
    EXPECT_TRUE(logLines().empty());
}

// Containers as deep as asked, and no deeper; a text nested a million levels deep is refused at the limit, without a
// recursion that could exhaust the stack (the sanitizer build checks it too).
TEST_F(DataTextTest, ContainersNestAsDeepAsAsked) {
    const size_t limit = Qvl::OMNode::MAX_WALK_DEPTH + 1;
    const std::shared_ptr<OMStored> deep = DataText::readPlainValue(nested(limit), limit);
    ASSERT_TRUE(deep);
    OMNodePtr node = deep;
    size_t depth = 0;
    while (node->getType() == OMType::Array) {
        node = node->asStoredNode()->getArray()->at(0);
        ++depth;
    }
    EXPECT_EQ(depth, limit);
    EXPECT_EQ(node->getInt(), 1);
    EXPECT_FALSE(DataText::readPlainValue(nested(limit + 1), limit));
    std::string maps;
    for (size_t i = 0; i < limit; ++i) maps += "{\"k\":";
    EXPECT_TRUE(DataText::readPlainValue(maps + "2" + std::string(limit, '}'), limit));
    EXPECT_FALSE(DataText::readPlainValue(maps + "{\"k\":2}" + std::string(limit, '}'), limit));
    EXPECT_FALSE(DataText::readPlainValue(std::string(1000000, '['), limit));
    EXPECT_FALSE(DataText::readPlainValue(nested(100000), limit));
}

// Values of every kind, drawn at random, written as data and read back: by the parser (eval of the text, a file read
// back) and by the reader of messages, each the same value as the one written, numbers bit for bit.
class ValueDraw {
public:
    explicit ValueDraw(uint64_t seed) : fRandom(seed) {}

    OMNodePtr value(int depth) {
        switch (fRandom() % (depth < 4 ? 12 : 8)) {
        case 0:
            return OMStored::factory(integer());
        case 1:
        case 2:
        case 3:
            return OMStored::literalFloatFactory(floating());
        case 4:
            return OMStored::factory(text());
        case 5:
            return OMStored::factory(fRandom() % 2 == 0);
        case 6:
            return fRandom() % 2 == 0 ? OMStored::literalNullFactory() : OMStored::nanFactory();
        case 7:
            return OMStored::undefinedFactory();
        case 8:
        case 9: {
            Qvl::OMArray elements;
            for (uint64_t i = fRandom() % 5; i > 0; --i) elements.push_back(value(depth + 1));
            return OMStored::literalArrayFactory(std::move(elements));
        }
        default: {
            std::shared_ptr<OMStored> map = OMStored::mapFactory();
            for (uint64_t i = fRandom() % 5; i > 0; --i) (*map->getMap())[text()] = value(depth + 1);
            return map;
        }
        }
    }

private:
    int64_t integer() {
        constexpr int64_t kEdges[] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1,
                                      std::numeric_limits<int64_t>::max(), -1, 0, 1, int64_t{1} << 53,
                                      (int64_t{1} << 53) + 1};
        if (fRandom() % 2 == 0) return kEdges[fRandom() % std::size(kEdges)];
        return static_cast<int64_t>(fRandom()) >> (fRandom() % 64);
    }
    // Any bit pattern (every magnitude, subnormals, infinities, NaN), whole numbers of the Int range and beyond,
    // and the zeros.
    double floating() {
        const uint64_t bits = fRandom();
        double value = 0.0;
        switch (fRandom() % 4) {
        case 0:
            std::memcpy(&value, &bits, sizeof value);
            return value;
        case 1:
            return std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(fRandom() % 2200) - 1100);
        case 2:
            return std::trunc(std::ldexp(static_cast<double>(static_cast<int64_t>(bits) >> 11),
                                         static_cast<int>(fRandom() % 70)));
        default: {
            constexpr double kEdges[] = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308,
                                         1.7976931348623157e308, std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(), 1.0, -1.0, 0.1, 1.0 / 3.0,
                                         9223372036854775808.0, -9223372036854775808.0};
            return kEdges[fRandom() % std::size(kEdges)];
        }
        }
    }
    // Any bytes: quotes, backslashes, line ends, the byte 0, bytes past 127.
    std::string text() {
        std::string out;
        for (uint64_t i = fRandom() % 8; i > 0; --i) {
            const uint64_t pick = fRandom() % 4;
            out.push_back(pick == 0 ? "\"'\\\n\r\t"[fRandom() % 6] : static_cast<char>(fRandom() % 256));
        }
        return out;
    }

    std::mt19937_64 fRandom;
};

TEST_F(DataTextTest, ValuesReadBackAsTheSameValues) {
    ValueDraw draw(78);
    const int count = static_cast<int>(QvlTesting::stressSize(3000, 600));
    for (int i = 0; i < count; ++i) {
        const OMNodePtr value = draw.value(0);
        const std::string text = OMAccessor(value).stringify();
        SCOPED_TRACE(text);
        const std::shared_ptr<OMStored> byReader = DataText::readPlainValue(text, Qvl::OMNode::MAX_WALK_DEPTH + 1);
        ASSERT_TRUE(byReader);
        EXPECT_TRUE(QvlFuzz::sameValue(*value, *byReader));
        const std::shared_ptr<OMStored> byParser = parsed(text);
        ASSERT_TRUE(byParser);
        EXPECT_TRUE(QvlFuzz::sameValue(*value, *byParser));
    }
}

} // namespace
