// The literal and document sub-test of the object-model test: keywords and numbers in every written form,
// array texts with escapes, and the elements of a container as nodes and through an accessor.
#include <cmath>
#include <string>

#include "QvlBuiltins/QvlOMTest.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlNode/QvlOperators.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

namespace {

constexpr NodeReuse NO_REUSE = NodeReuse::NO_REUSE;

} // namespace

bool OMTest::test_json() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const int64_t curOMStoredCount = OMStored::getOMStoredCount();
        // Every local lives in this inner block, so that all are gone when the count is taken again.
        QVL_NESTED_BEGIN
            // Keywords.
            const std::shared_ptr<OMStored> trueNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(trueNode, "true"));
            SANITY_CHECK(trueNode->getType() == OMType::Bool);
            SANITY_CHECK(trueNode->getBool());
            const std::shared_ptr<OMStored> falseNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(falseNode, "false"));
            SANITY_CHECK(falseNode->getType() == OMType::Bool);
            SANITY_CHECK(! falseNode->getBool());
            const std::shared_ptr<OMStored> nullNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(nullNode, "null"));
            SANITY_CHECK(nullNode->getType() == OMType::Null);
            const std::shared_ptr<OMStored> undefinedNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(undefinedNode, "undefined"));
            SANITY_CHECK(undefinedNode->getType() == OMType::Undefined);

            // Integers.
            const std::shared_ptr<OMStored> intNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(intNode, "123"));
            SANITY_CHECK(intNode->getType() == OMType::Int);
            SANITY_CHECK(intNode->getInt() == 123);
            SANITY_CHECK(ParseTask::call(intNode, "+123"));
            SANITY_CHECK(intNode->getType() == OMType::Int);
            SANITY_CHECK(intNode->getInt() == 123);
            SANITY_CHECK(ParseTask::call(intNode, "-123"));
            SANITY_CHECK(intNode->getType() == OMType::Int);
            SANITY_CHECK(intNode->getInt() == -123);

            // Fractions, with and without digits before the point and with either sign.
            const std::shared_ptr<OMStored> doubleNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(doubleNode, "123.45"));
            SANITY_CHECK(doubleNode->getType() == OMType::Float);
            SANITY_CHECK(fabs(doubleNode->getFloat() - 123.45) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "-123.45"));
            SANITY_CHECK(doubleNode->getType() == OMType::Float);
            SANITY_CHECK(fabs(doubleNode->getFloat() + 123.45) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, ".45"));
            SANITY_CHECK(doubleNode->getType() == OMType::Float);
            SANITY_CHECK(fabs(doubleNode->getFloat() - 0.45) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "0.45"));
            SANITY_CHECK(doubleNode->getType() == OMType::Float);
            SANITY_CHECK(fabs(doubleNode->getFloat() - 0.45) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "-0.45"));
            SANITY_CHECK(doubleNode->getType() == OMType::Float);
            SANITY_CHECK(fabs(doubleNode->getFloat() + 0.45) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "-.45"));
            SANITY_CHECK(doubleNode->getType() == OMType::Float);
            SANITY_CHECK(fabs(doubleNode->getFloat() + 0.45) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "+0.45"));
            SANITY_CHECK(doubleNode->getType() == OMType::Float);
            SANITY_CHECK(fabs(doubleNode->getFloat() - 0.45) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "+.45"));
            SANITY_CHECK(doubleNode->getType() == OMType::Float);
            SANITY_CHECK(fabs(doubleNode->getFloat() - 0.45) < 1E-10);

            // Exponent forms: typeof says number (Int, Float or NaN alike), the value is the written one.
            std::shared_ptr<OMStored> result;
            SANITY_CHECK(ParseTask::call(doubleNode, "-123E5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(doubleNode->getAsNum() == -12300000.0);
            SANITY_CHECK(ParseTask::call(doubleNode, "123.45e5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() - 123.45E5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "-123.45E5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() + 123.45E5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, ".45e5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() - 0.45E5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "0.45E5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() - 0.45E5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "-0.45e5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() + 0.45E5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "-.45E5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() + 0.45E5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "+0.45e5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() - 0.45E5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "+.45E5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() - 0.45E5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "-123E5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(doubleNode->getAsNum() == -12300000.0);
            SANITY_CHECK(ParseTask::call(doubleNode, "123.45e5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() - 123.45E5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "-123.45E-5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() + 123.45E-5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, ".45e-5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() - 0.45E-5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "0.45E-5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() - 0.45E-5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "-0.45e-5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() + 0.45E-5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "-.45E-5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() + 0.45E-5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "+0.45e-5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() - 0.45E-5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "+.45e-5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() - 0.45E-5) < 1E-10);
            SANITY_CHECK(ParseTask::call(doubleNode, "-123E-5"));
            result = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "number");
            SANITY_CHECK(fabs(doubleNode->getAsNum() + 123E-5) < 1E-10);

            // Arrays: the empty one, and elements of every kind with a UTF-8 escape and an embedded zero byte.
            const std::shared_ptr<OMStored> emptyArrNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(emptyArrNode, "[]"));
            SANITY_CHECK(emptyArrNode->getType() == OMType::Array);
            result = OMNode::unaryOperation(UnOp::TYPEOF, *emptyArrNode, NO_REUSE);
            SANITY_CHECK(result->getString() == "object");
            SANITY_CHECK(emptyArrNode->getSize() == 0);
            const std::shared_ptr<OMStored> arrNode = OMStored::undefinedFactory();
            SANITY_CHECK(arrNode);
            SANITY_CHECK(ParseTask::call(arrNode, "[ 111, 2, \"\\u2192\", \"B\\x00a\" ]"));
            SANITY_CHECK(arrNode->getType() == OMType::Array);
            arrNode->setIsDataStructure(true);
            const OMScopePtr scope = OMScope::factory();
            const OMNodePtr typeResult = OMNode::unaryOperation(UnOp::TYPEOF, arrNode, scope, NO_REUSE);
            SANITY_CHECK(typeResult->getString() == "object");
            SANITY_CHECK(arrNode->getSize() == 4);
            OMAccessor arrAccessor(arrNode);
            SANITY_CHECK(arrAccessor.getType(0) == OMType::Int);
            SANITY_CHECK(arrAccessor.getInt(0) == 111);
            SANITY_CHECK(arrAccessor.getType(1) == OMType::Int);
            SANITY_CHECK(arrAccessor.getInt(1) == 2);
            SANITY_CHECK(arrAccessor.getType(2) == OMType::String);
            SANITY_CHECK(arrAccessor.getString(2) == "\xE2\x86\x92");
            const OMNodePtr sampleEntry = arrNode->getOMNode(3);
            SANITY_CHECK(sampleEntry);
            const OMNodePtr sampleEntry2 = arrAccessor.getOMNode(3);
            SANITY_CHECK(sampleEntry2);
            SANITY_CHECK(sampleEntry == sampleEntry2);
            const std::shared_ptr<OMStored> sampleEntryLevel1 = std::dynamic_pointer_cast<OMStored>(sampleEntry);
            SANITY_CHECK(sampleEntryLevel1);
            SANITY_CHECK(sampleEntryLevel1->getSelector() == "/3");
            std::string bZeroAStr = "B";
            bZeroAStr += '\0';
            bZeroAStr += "a";
            SANITY_CHECK(arrAccessor.getString(3) == bZeroAStr);

            // Empty maps, an accessor without a node, and accessors over equal maps.
            const std::shared_ptr<OMStored> emptyMapNode = OMStored::undefinedFactory();
            SANITY_CHECK(emptyMapNode);
            SANITY_CHECK(ParseTask::call(emptyMapNode, "{  }"));
            OMAccessor mapAccessor(emptyMapNode);
            SANITY_CHECK(mapAccessor.getType() == OMType::Map);
            SANITY_CHECK(mapAccessor.getSize() == 0);
            const std::shared_ptr<OMStored> testNode = OMStored::undefinedFactory();
            SANITY_CHECK(testNode);
            SANITY_CHECK(ParseTask::call(testNode, "{}"));
            OMAccessor testAccessor(testNode);
            OMAccessor emptyAccessor{OMNodePtr()};
            SANITY_CHECK(emptyAccessor.getType() == OMType::Undefined);
            SANITY_CHECK(mapAccessor == testAccessor);
            // Every scalar value set on the node and through the accessor, read back through both; no getter
            // converts between types.
            SANITY_CHECK(testNode->getType() == OMType::Map);
            SANITY_CHECK(testAccessor.getType() == OMType::Map);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(! testNode->getBool());
            SANITY_CHECK(! testAccessor.getBool());
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testNode->set(true));
            SANITY_CHECK(testNode->getType() == OMType::Bool);
            SANITY_CHECK(testAccessor.getType() == OMType::Bool);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(testNode->getBool());
            SANITY_CHECK(testAccessor.getBool());
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testAccessor.stringify() == "true");
            SANITY_CHECK(testAccessor.toString() == "true");
            SANITY_CHECK(testNode->set(false));
            SANITY_CHECK(testNode->getType() == OMType::Bool);
            SANITY_CHECK(testAccessor.getType() == OMType::Bool);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(! testNode->getBool());
            SANITY_CHECK(! testAccessor.getBool());
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testAccessor.stringify() == "false");
            SANITY_CHECK(testAccessor.toString() == "false");
            SANITY_CHECK(testAccessor.set(true));
            SANITY_CHECK(testNode->getType() == OMType::Bool);
            SANITY_CHECK(testAccessor.getType() == OMType::Bool);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(testNode->getBool());
            SANITY_CHECK(testAccessor.getBool());
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testAccessor.stringify() == "true");
            SANITY_CHECK(testAccessor.toString() == "true");
            SANITY_CHECK(testAccessor.set(false));
            SANITY_CHECK(testNode->getType() == OMType::Bool);
            SANITY_CHECK(testAccessor.getType() == OMType::Bool);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(! testNode->getBool());
            SANITY_CHECK(! testAccessor.getBool());
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testAccessor.stringify() == "false");
            SANITY_CHECK(testAccessor.toString() == "false");
            SANITY_CHECK(testNode->set((OMInt) 12));
            SANITY_CHECK(testAccessor.getType() == OMType::Int);
            SANITY_CHECK(testNode->getType() == OMType::Int);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(testNode->getInt() == 12);
            SANITY_CHECK(testAccessor.getInt() == 12);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testAccessor.stringify() == "12");
            SANITY_CHECK(testAccessor.toString() == "12");
            SANITY_CHECK(testAccessor.set((OMInt) 13));
            SANITY_CHECK(testNode->getType() == OMType::Int);
            SANITY_CHECK(testAccessor.getType() == OMType::Int);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(testNode->getInt() == 13);
            SANITY_CHECK(testAccessor.getInt() == 13);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testAccessor.stringify() == "13");
            SANITY_CHECK(testAccessor.toString() == "13");
            SANITY_CHECK(testNode->set((OMFloat) 111.0));
            SANITY_CHECK(testNode->getType() == OMType::Float);
            SANITY_CHECK(testAccessor.getType() == OMType::Float);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(testNode->getFloat() == 111.0);
            SANITY_CHECK(testAccessor.getFloat() == 111.0);
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testAccessor.stringify().substr(0, 4) == "111.");
            SANITY_CHECK(testAccessor.toString().substr(0, 4) == "111.");
            SANITY_CHECK(testAccessor.set((OMFloat) 112.0));
            SANITY_CHECK(testNode->getType() == OMType::Float);
            SANITY_CHECK(testAccessor.getType() == OMType::Float);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(testNode->getFloat() == 112.0);
            SANITY_CHECK(testAccessor.getFloat() == 112.0);
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testAccessor.stringify().substr(0, 4) == "112.");
            SANITY_CHECK(testAccessor.toString().substr(0, 4) == "112.");
            SANITY_CHECK(testNode->set("xyz"));
            SANITY_CHECK(testNode->getType() == OMType::String);
            SANITY_CHECK(testAccessor.getType() == OMType::String);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(testNode->getString() == "xyz");
            SANITY_CHECK(testAccessor.getString() == "xyz");
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);
            SANITY_CHECK(testAccessor.stringify() == "\"xyz\"");
            SANITY_CHECK(testAccessor.toString() == "xyz");
            SANITY_CHECK(testAccessor.set("xxt"));
            SANITY_CHECK(testNode->getType() == OMType::String);
            SANITY_CHECK(testAccessor.getType() == OMType::String);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(testNode->getString() == "xxt");
            SANITY_CHECK(testAccessor.getString() == "xxt");
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);
            SANITY_CHECK(testAccessor.stringify() == "\"xxt\"");
            SANITY_CHECK(testAccessor.toString() == "xxt");
            SANITY_CHECK(testNode->setUndefined());
            SANITY_CHECK(testNode->getType() == OMType::Undefined);
            SANITY_CHECK(testAccessor.getType() == OMType::Undefined);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testNode->getBool() == false);
            SANITY_CHECK(testAccessor.getBool() == false);
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);
            SANITY_CHECK(testNode->setNull());
            SANITY_CHECK(testNode->getType() == OMType::Null);
            SANITY_CHECK(testAccessor.getType() == OMType::Null);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testNode->getBool() == false);
            SANITY_CHECK(testAccessor.getBool() == false);
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);
            SANITY_CHECK(testNode->setEmptyArray());
            SANITY_CHECK(testNode->getType() == OMType::Array);
            SANITY_CHECK(testAccessor.getType() == OMType::Array);
            SANITY_CHECK(testNode->getSize() == 0);
            SANITY_CHECK(testAccessor.getSize() == 0);
            SANITY_CHECK(testNode->getString() == "");
            SANITY_CHECK(testAccessor.getString() == "");
            SANITY_CHECK(testNode->getBool() == false);
            SANITY_CHECK(testAccessor.getBool() == false);
            SANITY_CHECK(testNode->getInt() == 0);
            SANITY_CHECK(testAccessor.getInt() == 0);
            SANITY_CHECK(testNode->getFloat() == 0.0);
            SANITY_CHECK(testAccessor.getFloat() == 0.0);

        QVL_NESTED_END
        SANITY_CHECK(OMStored::getOMStoredCount() == curOMStoredCount);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
