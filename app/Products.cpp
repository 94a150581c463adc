/*
 * Finds a product's entry by exact code, scanning ProductList; null when none matches.
 */
#include "app/Products.h"

const TProduct* FindProduct(std::string_view code)
{
    for (const auto& p : ProductList)
        if (p.Code == code)
            return &p;
    return nullptr;
}
