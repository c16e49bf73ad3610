// Month names, ordinal days and month lengths as the screens and bulletins print them.
#pragma once

#include <string>

namespace kv {

std::string MonthName(int n);   // 0: current month
std::string OrdinalDay(int n);  // 0: current day
int DaysInMonth();
int DaysInMonth(int year, int month);

}  // namespace kv
