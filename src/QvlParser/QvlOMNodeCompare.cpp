// OMNode's value comparisons. They arrive with the operators; until then they log that they are not
// available and fail.
#include "QvlLogger/QvlLogger.h"
#include "QvlParser/QvlOMNode.h"

namespace Qvl {

bool OMNode::cmpOp_EQ(const IOMNode&, NodeReuse) {
    LOG_ERROR("comparison operators are not available yet");
    return false;
}

bool OMNode::cmpOp_GT(const IOMNode&, NodeReuse) {
    LOG_ERROR("comparison operators are not available yet");
    return false;
}

bool OMNode::cmpOp_LT(const IOMNode&, NodeReuse) {
    LOG_ERROR("comparison operators are not available yet");
    return false;
}

bool OMNode::cmpOp_NE(const IOMNode&, NodeReuse) {
    LOG_ERROR("comparison operators are not available yet");
    return false;
}

} // namespace Qvl
