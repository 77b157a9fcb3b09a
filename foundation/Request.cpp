/*
 * Supplies the do-nothing default Execute, so a plain Request is valid work.
 */
#include "foundation/Request.h"

namespace orvf {

Request::~Request() = default;

void Request::Execute() {}

}  // namespace orvf
