#pragma once
// The stock rule, written once: the sum of a product's "entree" quantities minus the sum of all its
// other quantities, over the movements not cancelled; 0.0 when there are none. SUM is the
// compensated sum registered on every connection, so the figure does not depend on how many
// movements there are or in which order they were added.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "support/result.hpp"

namespace tovalin::commands {

// A scalar sub-query giving the stock of the product whose id is the SQL expression
// `product_id` (for example "p.id" or "?2"). Computed in its own sub-query so that joins with
// other tables of the product (pictures) never multiply it.
std::string stock_expression(std::string_view product_id);

// The stock of one product, read on the given connection (inside the caller's transaction, if
// any). A product that does not exist has stock 0.0.
Result<double> product_stock(db::Connection& connection, std::int64_t product_id);

}  // namespace tovalin::commands
