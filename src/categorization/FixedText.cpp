/*
 * Passes the formatting to core::jsToFixed unchanged.
 */
#include "categorization/FixedText.h"

#include "core/NumberText.h"

namespace categorization {

QString fixedText(double value, int digits)
{
    return core::jsToFixed(value, digits);
}

} // namespace categorization
