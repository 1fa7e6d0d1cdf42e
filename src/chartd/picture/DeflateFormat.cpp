#include "chartd/picture/DeflateFormat.h"

namespace chartd::deflate {

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

}  // namespace chartd::deflate
