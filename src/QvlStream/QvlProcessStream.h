// The one process-wide instance of each standard stream class.
#pragma once
#include <memory>

namespace Qvl {

// The instance of `Stream`, handed out as a handle to `Base`: made on the first call of get, kept until
// release (the program's clean-up at exit; tests between cases).
template <class Stream, class Base>
class ProcessStream {
public:
    static std::shared_ptr<Base> get() {
        if (!sInstance) sInstance = std::make_shared<Stream>();
        return sInstance;
    }
    static void release() { sInstance.reset(); }

private:
    static inline std::shared_ptr<Base> sInstance;
};

} // namespace Qvl
