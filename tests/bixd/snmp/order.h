// The six comparison operators of two values against one expected order.
#pragma once

#include <gtest/gtest.h>

// order: negative when a comes first, 0 when equal, positive when b comes first.
template <class A, class B>
void expect_order(const A &a, const B &b, int order)
{
    EXPECT_EQ(a == b, order == 0);
    EXPECT_EQ(a != b, order != 0);
    EXPECT_EQ(a < b, order < 0);
    EXPECT_EQ(a <= b, order <= 0);
    EXPECT_EQ(a > b, order > 0);
    EXPECT_EQ(a >= b, order >= 0);
}
