/*
 * Holds constant tables of which properties a device class has, how long their values are and what
 * they are called, and the code that works from them. A lookup turns an object code into its class
 * entry, then searches that class's rows and falls back to the rows common to devices; the node
 * profile gets no such fallback for its rows. The type byte of a row found this way selects a
 * layout, which drives the byte reordering between network and host form. Range checks work on the
 * host form, and property maps are built by running the same row search over the whole EPC range.
 * The tables are constant and end in a row with EPC 0, and the functions keep no state between
 * calls.
 */
#include "echonet/stack/MidPropertyTables.h"

#include <cstring>

#include "echonet/stack/MidClassHandlers.h"

namespace orvf {

namespace {

// A row's access is the OR of these bits, and RowMatches tests it with AND, so one row can serve
// reads, writes and announcements alike.
constexpr std::uint32_t G = MID_ACCESS_GET, S = MID_ACCESS_SET, A = MID_ACCESS_ANNO;

// ---- analyze tables: disabled, EPC, max PDC, type, count, access ----

const AnlzRow kNodeProfileTable[] = {
    {0, 0x88, 1, 0x11, 1, G},          {0, 0x8A, 3, 0x11, 3, G},     {0, 0x8B, 3, 0x11, 3, G},
    {0, 0x8C, 12, 0x11, 12, G},        {0, 0x8D, 12, 0x11, 12, G},   {0, 0x8E, 4, 0x11, 4, G},
    {0, 0x9D, 17, 0x91, 17, G},        {0, 0x9E, 17, 0x91, 17, G},   {0, 0x9F, 17, 0x91, 17, G},
    {0, 0x80, 1, 0x11, 1, G | S | A},  {0, 0x82, 4, 0x11, 4, G},     {0, 0x83, 17, 0x91, 17, G},
    {0, 0x89, 2, 0x12, 1, G},          {0, 0xBF, 2, 0x12, 1, G | S}, {0, 0xD3, 3, 0x11, 3, G},
    {0, 0xD4, 2, 0x11, 2, G},          {0, 0xD5, 253, 0x91, 253, A}, {0, 0xD6, 253, 0x91, 253, G},
    {0, 0xD7, 17, 0x91, 17, G},        {0, 0, 0, 0, 0, 0},
};

// The fallback rows for classes other than the node profile. An EPC listed here need not be
// repeated in a class table; a matching row in the class table is found first and wins.
const AnlzRow kSuperClassTable[] = {
    {0, 0x80, 1, 0x11, 1, G | S | A},   {0, 0x81, 17, 0x91, 17, G | S | A}, {0, 0x82, 4, 0x11, 4, G},
    {0, 0x83, 17, 0x91, 17, G},         {0, 0x84, 2, 0x12, 1, G},           {0, 0x85, 4, 0x14, 1, G},
    {0, 0x86, 225, 0x91, 225, G},       {0, 0x87, 1, 0x11, 1, G | S},       {0, 0x88, 1, 0x11, 1, G | A},
    {0, 0x89, 2, 0x12, 1, G},           {0, 0x8A, 3, 0x11, 3, G},           {0, 0x8B, 3, 0x11, 3, G},
    {0, 0x8C, 12, 0x11, 12, G},         {0, 0x8D, 12, 0x11, 12, G},         {0, 0x8E, 4, 0x11, 4, G},
    {0, 0x8F, 1, 0x11, 1, G | S},       {0, 0x93, 1, 0x11, 1, G | S},       {0, 0x97, 2, 0x11, 2, G | S},
    {0, 0x98, 4, 0x11, 4, G | S},       {0, 0x99, 2, 0x12, 1, G | S},       {0, 0x9A, 5, 0xF1, 1, G},
    {0, 0x9D, 17, 0x91, 17, G},         {0, 0x9E, 17, 0x91, 17, G},         {0, 0x9F, 17, 0x91, 17, G},
    {0, 0, 0, 0, 0, 0},
};

// For the numeric types, the max PDC is the element width times the count: 0xC8 is two 4-byte
// numbers, so 8, and 0xCA is two 2-byte numbers, so 4. Types 0x02 and 0x04, as at 0xD3 to 0xD5,
// are read as signed by MidChkRange, while 0x12 and 0x14 are unsigned.
const AnlzRow kStorageBatteryTable[] = {
    {0, 0xA0, 4, 0x14, 1, G},         {0, 0xA1, 4, 0x14, 1, G},         {0, 0xA2, 4, 0x14, 1, G},
    {0, 0xA3, 4, 0x14, 1, G},         {0, 0xA4, 4, 0x14, 1, G},         {0, 0xA5, 4, 0x14, 1, G},
    {0, 0xA6, 1, 0x11, 1, G | S},     {0, 0xA7, 1, 0x11, 1, G | S},     {0, 0xA8, 4, 0x14, 1, G},
    {0, 0xA9, 4, 0x14, 1, G},         {0, 0xAA, 4, 0x14, 1, G | S | A}, {0, 0xAB, 4, 0x14, 1, G | S | A},
    {0, 0xC7, 4, 0x14, 1, G},         {0, 0xC8, 8, 0x14, 2, G},         {0, 0xC9, 8, 0x14, 2, G},
    {0, 0xCA, 4, 0x12, 2, G},         {0, 0xCB, 4, 0x12, 2, G},         {0, 0xCC, 1, 0x11, 1, G | S},
    {0, 0xCD, 1, 0x11, 1, G | S},     {0, 0xCE, 1, 0x11, 1, G | S},     {0, 0xCF, 1, 0x11, 1, G | A},
    {0, 0xD0, 4, 0x14, 1, G},         {0, 0xD1, 2, 0x12, 1, G},         {0, 0xD2, 2, 0x12, 1, G},
    {0, 0xD3, 4, 0x04, 1, G},         {0, 0xD4, 2, 0x02, 1, G},         {0, 0xD5, 2, 0x02, 1, G},
    {0, 0xD6, 4, 0x14, 1, G},         {0, 0xD7, 1, 0x11, 1, S},         {0, 0xD8, 4, 0x14, 1, G},
    {0, 0xD9, 1, 0x11, 1, S},         {0, 0xDA, 1, 0x11, 1, G | S | A}, {0, 0xDB, 1, 0x11, 1, G},
    {0, 0xDC, 8, 0x14, 2, G},         {0, 0xDD, 8, 0x14, 2, G},         {0, 0xDE, 4, 0x12, 2, G},
    {0, 0xDF, 4, 0x12, 2, G},         {0, 0xE0, 4, 0x04, 1, G | S},     {0, 0xE1, 2, 0x02, 1, G | S},
    {0, 0xE2, 4, 0x14, 1, G},         {0, 0xE3, 2, 0x12, 1, G},         {0, 0xE4, 1, 0x11, 1, G},
    {0, 0xE5, 1, 0x11, 1, G},         {0, 0xE6, 1, 0x11, 1, G},         {0, 0xE7, 4, 0x14, 1, G | S},
    {0, 0xE8, 4, 0x14, 1, G | S},     {0, 0xE9, 2, 0x12, 1, G | S},     {0, 0xEA, 2, 0x12, 1, G | S},
    {0, 0xEB, 4, 0x14, 1, G | S},     {0, 0xEC, 4, 0x14, 1, G | S},     {0, 0xED, 2, 0x12, 1, G | S},
    {0, 0xEE, 2, 0x12, 1, G | S},     {0, 0xEF, 2, 0x12, 1, G},         {0, 0, 0, 0, 0, 0},
};

// Composite rows have count 1, and their max PDC is the full size from kTypeLayouts: 0xE2 is 2 +
// 48 * 4 = 194, 0xEA is 7 + 4 = 11 and 0xEC is 7 + 24 * 4 = 103. A change to a layout has to be
// carried over to these numbers.
const AnlzRow kSmartMeterTable[] = {
    {0, 0xD3, 4, 0x14, 1, G},     {0, 0xD7, 1, 0x11, 1, G},   {0, 0xE0, 4, 0x14, 1, G},
    {0, 0xE1, 1, 0x11, 1, G},     {0, 0xE2, 194, 0xF2, 1, G}, {0, 0xE3, 4, 0x14, 1, G},
    {0, 0xE4, 194, 0xF2, 1, G},   {0, 0xE5, 1, 0x11, 1, G | S}, {0, 0xE7, 4, 0x04, 1, G},
    {0, 0xE8, 4, 0x02, 2, G},     {0, 0xEA, 11, 0xF4, 1, G},  {0, 0xEB, 11, 0xF4, 1, G},
    {0, 0xEC, 103, 0xF6, 1, G},   {0, 0xED, 7, 0xF7, 1, G | S}, {0, 0, 0, 0, 0, 0},
};

// In the byte-string rows the count equals the max PDC, because a byte is the element. The 255 at
// 0xE0 is the largest size in these tables, and MidRangeCheck's work buffer has to hold it.
const AnlzRow kControllerTable[] = {
    {0, 0xC0, 40, 0x91, 40, G}, {0, 0xC1, 2, 0x12, 1, G},   {0, 0xC2, 2, 0x12, 1, G | S},
    {0, 0xC3, 40, 0x91, 40, G}, {0, 0xC4, 2, 0x11, 2, G},   {0, 0xC5, 64, 0x91, 64, G},
    {0, 0xC6, 1, 0x11, 1, G},   {0, 0xC7, 3, 0x11, 3, G},   {0, 0xC8, 12, 0x91, 12, G},
    {0, 0xC9, 4, 0x11, 4, G},   {0, 0xCA, 4, 0x11, 4, G},   {0, 0xCB, 2, 0x12, 1, G},
    {0, 0xCC, 1, 0x11, 1, G},   {0, 0xCD, 1, 0x11, 1, G},   {0, 0xCE, 17, 0x91, 17, G},
    {0, 0xCF, 17, 0x91, 17, G}, {0, 0xE0, 255, 0x91, 255, G}, {0, 0, 0, 0, 0, 0},
};

// 0xE2 and 0xE4 have the set bit alone, so a search with the get mask misses them and they stay
// out of the get property map; a search with mask 0 still finds them.
const AnlzRow kSolarTable[] = {
    {0, 0xD0, 1, 0x11, 1, G},     {0, 0xE0, 2, 0x12, 1, G},     {0, 0xE1, 4, 0x14, 1, G},
    {0, 0xE2, 1, 0x11, 1, S},     {0, 0xE3, 4, 0x14, 1, G},     {0, 0xE4, 1, 0x11, 1, S},
    {0, 0xE5, 1, 0x11, 1, G | S}, {0, 0xE6, 2, 0x12, 1, G | S}, {0, 0xE7, 2, 0x12, 1, G | S},
    {0, 0xE8, 2, 0x12, 1, G | S}, {0, 0xE9, 2, 0x12, 1, G | S}, {0, 0, 0, 0, 0, 0},
};

// Just the end row, so a search of it stops at once and goes on to the common rows. It is used in
// place of a null pointer because FindRow reads the first row without a null test.
const AnlzRow kEmptyTable[] = {{0, 0, 0, 0, 0, 0}};

// A class with no rows of its own: lookups for it are answered from kSuperClassTable, and its
// values go through the default handlers.
#define MID_DEFAULT_CLASS(code) {code, MidDefaultGet, MidDefaultSet, MidDefaultCheck, kEmptyTable}

// Searched from the front for an exact class code, so the order carries no meaning (0x027900
// stands last) and a second entry with the same code would never be reached. Codes are written
// with a zero instance byte, to compare equal to the class part of an object code.
const DeviceClassEntry kRegistry[] = {
    {0x0EF000, MidNodeProfileGet, MidNodeProfileSet, MidNodeProfileCheck, kNodeProfileTable},
    MID_DEFAULT_CLASS(0x002400), MID_DEFAULT_CLASS(0x013100), MID_DEFAULT_CLASS(0x013200),
    MID_DEFAULT_CLASS(0x013600), MID_DEFAULT_CLASS(0x013700), MID_DEFAULT_CLASS(0x013800),
    MID_DEFAULT_CLASS(0x013A00), MID_DEFAULT_CLASS(0x013B00), MID_DEFAULT_CLASS(0x013C00),
    MID_DEFAULT_CLASS(0x013D00), MID_DEFAULT_CLASS(0x013E00), MID_DEFAULT_CLASS(0x013F00),
    MID_DEFAULT_CLASS(0x014000), MID_DEFAULT_CLASS(0x014100), MID_DEFAULT_CLASS(0x014400),
    MID_DEFAULT_CLASS(0x014700), MID_DEFAULT_CLASS(0x014800), MID_DEFAULT_CLASS(0x014900),
    MID_DEFAULT_CLASS(0x015000), MID_DEFAULT_CLASS(0x015100), MID_DEFAULT_CLASS(0x015200),
    MID_DEFAULT_CLASS(0x015300), MID_DEFAULT_CLASS(0x015400), MID_DEFAULT_CLASS(0x026200),
    MID_DEFAULT_CLASS(0x026800), MID_DEFAULT_CLASS(0x026900), MID_DEFAULT_CLASS(0x026A00),
    MID_DEFAULT_CLASS(0x026C00), MID_DEFAULT_CLASS(0x026D00), MID_DEFAULT_CLASS(0x027000),
    MID_DEFAULT_CLASS(0x027100), MID_DEFAULT_CLASS(0x027400), MID_DEFAULT_CLASS(0x027500),
    MID_DEFAULT_CLASS(0x027600), MID_DEFAULT_CLASS(0x027700), MID_DEFAULT_CLASS(0x027800),
    {0x027D00, MidStorageBatteryGet, MidStorageBatterySet, MidStorageBatteryCheck, kStorageBatteryTable},
    MID_DEFAULT_CLASS(0x028400), MID_DEFAULT_CLASS(0x028500), MID_DEFAULT_CLASS(0x028600),
    {0x028800, MidSmartMeterGet, MidSmartMeterSet, MidSmartMeterCheck, kSmartMeterTable},
    MID_DEFAULT_CLASS(0x029900), MID_DEFAULT_CLASS(0x029D00), MID_DEFAULT_CLASS(0x03B000),
    MID_DEFAULT_CLASS(0x03B100), MID_DEFAULT_CLASS(0x03B300), MID_DEFAULT_CLASS(0x03B400),
    MID_DEFAULT_CLASS(0x03B500), MID_DEFAULT_CLASS(0x03B600), MID_DEFAULT_CLASS(0x03BA00),
    MID_DEFAULT_CLASS(0x03BC00), MID_DEFAULT_CLASS(0x03BD00), MID_DEFAULT_CLASS(0x03BE00),
    MID_DEFAULT_CLASS(0x03BF00), MID_DEFAULT_CLASS(0x03C000), MID_DEFAULT_CLASS(0x03C100),
    MID_DEFAULT_CLASS(0x03C200), MID_DEFAULT_CLASS(0x03C300), MID_DEFAULT_CLASS(0x03C400),
    MID_DEFAULT_CLASS(0x03C700), MID_DEFAULT_CLASS(0x03C800), MID_DEFAULT_CLASS(0x03C900),
    MID_DEFAULT_CLASS(0x03CA00), MID_DEFAULT_CLASS(0x03CB00), MID_DEFAULT_CLASS(0x03CC00),
    MID_DEFAULT_CLASS(0x03CD00), MID_DEFAULT_CLASS(0x03CF00), MID_DEFAULT_CLASS(0x03D000),
    MID_DEFAULT_CLASS(0x03D100), MID_DEFAULT_CLASS(0x03D200), MID_DEFAULT_CLASS(0x040200),
    MID_DEFAULT_CLASS(0x040300), MID_DEFAULT_CLASS(0x040400), MID_DEFAULT_CLASS(0x040500),
    MID_DEFAULT_CLASS(0x05FE00),
    {0x05FF00, MidControllerGet, MidControllerSet, MidControllerCheck, kControllerTable},
    {0x027900, MidSolarGet, MidSolarSet, MidSolarCheck, kSolarTable},
};

#undef MID_DEFAULT_CLASS

// Kept out of kRegistry so that class code 0 is not found as a device; MidSuperClassEntry hands it
// out instead.
const DeviceClassEntry kSuperClass = {0, MidSuperGet, MidSuperSet, MidSuperCheck, kSuperClassTable};

// ---- name tables: EPC, name, unit ----

const NameTableRow kSuperNames[] = {
    {0x80, "operating_status", nullptr},
    {0x81, "installation_location", nullptr},
    {0x82, "standard_version_information", nullptr},
    {0x83, "node_identification_number", nullptr},
    {0x84, "instant_used_electric_energy", "W"},
    {0x85, "total_used_electric_energy", "0.001kWh"},
    {0x86, "manufacture_specific_error_code", nullptr},
    {0x87, "current_limit_setting", nullptr},
    {0x88, "fail_status", nullptr},
    {0x89, "error_description", nullptr},
    {0x8A, "manufacture_code", nullptr},
    {0x8B, "factory_code", nullptr},
    {0x8C, "product_code", nullptr},
    {0x8D, "production_number", nullptr},
    {0x8E, "date_of_production", nullptr},
    {0x8F, "power_saving_operation_setting", nullptr},
    {0x93, "remote_control_setting", nullptr},
    {0x97, "time_setting", nullptr},
    {0x98, "date_setting", nullptr},
    {0x99, "power_restriction_setting", "W"},
    {0x9A, "cumulative_operation_time", nullptr},
    {0x9D, "status_change_property_map", nullptr},
    {0x9E, "set_property_map", nullptr},
    {0x9F, "get_property_map", nullptr},
    {0, nullptr, nullptr},
};

// Unlike the row search, the name search does fall back to kSuperNames for the node profile: 0x81
// gets a name there although kNodeProfileTable has no row for it.
const NameTableRow kNodeProfileNames[] = {
    {0x88, "fail_status", nullptr},
    {0x8A, "manufacture_code", nullptr},
    {0x8B, "factory_code", nullptr},
    {0x8C, "product_code", nullptr},
    {0x8D, "production_number", nullptr},
    {0x8E, "date_of_production", nullptr},
    {0x9D, "status_change_property_map", nullptr},
    {0x9E, "set_property_map", nullptr},
    {0x9F, "get_property_map", nullptr},
    {0x80, "operating_status", nullptr},
    {0x82, "standard_version_information", nullptr},
    {0x83, "node_identification_number", nullptr},
    {0x89, "error_description", nullptr},
    {0xBF, "unit_discript_info", nullptr},
    {0xD3, "mynode_inst_num", nullptr},
    {0xD4, "mynode_class_num", nullptr},
    {0xD5, "instance_list_report", nullptr},
    {0xD6, "mynode_inst_list_s", nullptr},
    {0xD7, "mynode_class_list_s", nullptr},
    {0, nullptr, nullptr},
};

// EPCs from 0xA0 up mean different things in different classes; 0xE0 is a charge amount here and
// generated power in kSolarNames. A name is therefore meaningful only together with the class it
// was looked up for.
const NameTableRow kStorageBatteryNames[] = {
    {0xA0, "ac_effective_capacity_charging", "Wh"},
    {0xA1, "ac_effective_capacity_discharging", "Wh"},
    {0xA2, "ac_charging_capacity", "Wh"},
    {0xA3, "ac_discharging_capacity", "Wh"},
    {0xA4, "ac_charging_possible_amount", "Wh"},
    {0xA5, "ac_discharging_possible_amount", "Wh"},
    {0xA6, "ac_charging_upper_limit_setting", "%"},
    {0xA7, "ac_discharge_lower_limit_setting", "%"},
    {0xA8, "ac_cumulative_charging_power_amount", "0.001kWh"},
    {0xA9, "ac_cumulative_discharging_power_amount", "0.001kWh"},
    {0xAA, "ac_charging_amount_set_value", "Wh"},
    {0xAB, "ac_discharge_amount_set_value", "Wh"},
    {0xC7, "ac_electrical_power_freeze", "Wh"},
    {0xC8, "minimal_maximal_charging_power", "W"},
    {0xC9, "minimal_maximal_discharging_power", "W"},
    {0xCA, "minimal_maximal_charging_current", "0.1A"},
    {0xCB, "minimal_maximal_discharging_current", "0.1A"},
    {0xCC, "re_interconnection_permission_settings", nullptr},
    {0xCD, "operation_permission_settings", nullptr},
    {0xCE, "self_sustained_operation_permission_settings", nullptr},
    {0xCF, "running_status", nullptr},
    {0xD0, "rated_Electric_energy", "Wh"},
    {0xD1, "rated_capacity", "0.1Ah"},
    {0xD2, "rated_voltage", "V"},
    {0xD3, "instantaneous_charge_discharge_power", "W"},
    {0xD4, "instantaneous_charge_discharge_current", "0.1A"},
    {0xD5, "instantaneous_charge_discharge_voltage", "V"},
    {0xD6, "integrated_discharge_power", "0.001kWh"},
    {0xD7, "reset_Integrated_discharge_power", nullptr},
    {0xD8, "integrated_charging_power", "0.001kWh"},
    {0xD9, "reset_Integrated_charging_power", nullptr},
    {0xDA, "operation_mode_setting", nullptr},
    {0xDB, "system_combination_status", nullptr},
    {0xDC, "minimal_maximal_charging_power_independent", "W"},
    {0xDD, "minimal_maximal_discharging_power_independent", "W"},
    {0xDE, "minimal_maximal_charging_current_independent", "0.1A"},
    {0xDF, "minimal_maximal_discharging_current_independent", "0.1A"},
    {0xE0, "specify_charging_discharging_one", "Wh"},
    {0xE1, "specify_charging_discharging_two", "0.1Ah"},
    {0xE2, "remaining_amount_of_storage_one", "Wh"},
    {0xE3, "remaining_amount_of_storage_two", "0.1Ah"},
    {0xE4, "remaining_amount_of_storage_three", "%"},
    {0xE5, "degraded_state", "%"},
    {0xE6, "type_batteries", nullptr},
    {0xE7, "specify_charging_energy_one", "Wh"},
    {0xE8, "specify_discharging_energy_one", "Wh"},
    {0xE9, "specify_charging_energy_two", "0.1Ah"},
    {0xEA, "specify_discharging_energy_two", "0.1Ah"},
    {0xEB, "specify_charging_energy_power", "W"},
    {0xEC, "specify_discharging_energy_power", "W"},
    {0xED, "specify_charging_energy_current", "0.1A"},
    {0xEE, "specify_discharging_energy_current", "0.1A"},
    {0xEF, "rated_voltage_independent", "V"},
    {0, nullptr, nullptr},
};

// Names and rows are separate lists. 0xD0 and 0xE9 have a name here but no row in
// kSmartMeterTable, so finding a name does not show that MidChkAnlzTbl will accept the EPC.
const NameTableRow kSmartMeterNames[] = {
    {0xD0, "power_division", nullptr},
    {0xD1, "segment_owner", nullptr},
    {0xD2, "wire_transfer_setting", nullptr},
    {0xD3, "synthetic_transformation_ratio", nullptr},
    {0xD4, "magnification_ratio_metamorphic_synthesis", nullptr},
    {0xD5, "instrument_certification_number", nullptr},
    {0xD6, "maturity_test_information", nullptr},
    {0xD7, "integral_power_consumption_significant_figures", "digit"},
    {0xE0, "integral_power_consumption_forward", "kWh"},
    {0xE1, "integral_power_consumption_unit", "kWh"},
    {0xE2, "history_integral_power_consumption_forward", "kWh"},
    {0xE3, "integral_power_consumption_reverse", "kWh"},
    {0xE4, "history_integral_power_consumption_reverse", "kWh"},
    {0xE5, "integrated_history_collection_date", nullptr},
    {0xE7, "instantaneous_power", "W"},
    {0xE8, "instantaneous_current", "0.1A"},
    {0xE9, "instantaneous_voltage", "0.1V"},
    {0xEA, "integral_power_consumption_forward_at_the_time", "Date + Time + kWh"},
    {0xEB, "integral_power_consumption_reverse_at_the_time", "Date + Time + kWh"},
    {0xEC, "history_integral_power_consumption_forward2", "Date + Time + kWh"},
    {0xED, "instrument_certification_number2", nullptr},
    {0, nullptr, nullptr},
};

// Names are not unique keys within a device: 0xE0 here and the common 0x81 are both called
// installation_location, so the EPC has to be kept to tell them apart.
const NameTableRow kControllerNames[] = {
    {0xC0, "controller_id", nullptr},
    {0xC1, "management_number", nullptr},
    {0xC2, "index", nullptr},
    {0xC3, "equipment_id", nullptr},
    {0xC4, "model", nullptr},
    {0xC5, "name", nullptr},
    {0xC6, "connected_status", nullptr},
    {0xC7, "equipment_factory_code", nullptr},
    {0xC8, "equipment_product_code", nullptr},
    {0xC9, "equipment_date_of_production", nullptr},
    {0xCA, "equipment_date_of_registration_update_date", nullptr},
    {0xCB, "equipment_date_of_registration_update_version", nullptr},
    {0xCC, "equipment_installation_location", nullptr},
    {0xCD, "equipment_fail_status", nullptr},
    {0xCE, "equipment_set_property_map", nullptr},
    {0xCF, "equipment_get_property_map", nullptr},
    {0xE0, "installation_location", nullptr},
    {0, nullptr, nullptr},
};

const NameTableRow kSolarNames[] = {
    {0xD0, "system_interconnection_status", nullptr},
    {0xE0, "measured_instantaneous_amount_of_electricity_generated", "W"},
    // The trailing blank is part of the name the logs have always shown.
    {0xE1, "measured_cumulative_amount_of_electricity_generated ", "0.001kWh"},
    {0xE2, "resetting_cumulative_amount_of_electricity_generated", nullptr},
    {0xE3, "measured_cumulative_amount_of_electricity_sold", "0.001kWh"},
    {0xE4, "resetting_cumulative_amount_of_electricity_sold", nullptr},
    {0xE5, "power_generation_limit_set_one", "%"},
    {0xE6, "power_generation_limit_set_two", "W"},
    {0xE7, "power_limit_setting_electricity_sales", "W"},
    {0xE8, "rated_power_value_power_generation", "W"},
    {0xE9, "rated_power_value_power_generation_independent", "W"},
    {0, nullptr, nullptr},
};

// The common names must stay at index 0, because MidFindNameTbl begins its class search at index 1
// and treats this first entry as the fallback.
const NameTable kNameTables[] = {
    {0, kSuperNames},
    {0x0EF000, kNodeProfileNames},
    {0x027D00, kStorageBatteryNames},
    {0x028800, kSmartMeterNames},
    {0x05FF00, kControllerNames},
    {0x027900, kSolarNames},
};

// ---- data types: the host layout of each composite as (width, count) runs ----

struct Segment {
    std::uint8_t width;  // 1: bytes kept as they are; 2, 4: numbers reordered
    std::uint8_t count;
};

// How one value is laid out. With repeats set, the caller's count multiplies the layout. Without
// it the layout is the entire value, and sized_by_pdc then decides whether a shorter value is
// accepted or the full size is required.
struct TypeLayout {
    std::uint8_t type;
    bool sized_by_pdc;      // the EDT length follows the PDC
    bool repeats;           // the layout is one element, repeated count times
    // Runs left out of an initializer are zero, so they add nothing to LayoutSize and are skipped
    // by ConvertLayout. Four is enough for the longest layout here, 0xF5, which comes to 7 + 96 +
    // 4 + 2 = 109 bytes.
    Segment segments[4];
};

// Signed and unsigned numbers of one width share a layout, since reordering does not depend on the
// sign. For the composites sized by the PDC the counts are upper limits, for example 2 + 60 * 4 =
// 242 bytes for 0xF8.
const TypeLayout kTypeLayouts[] = {
    {0x01, true, true, {{1, 1}}},
    {0x02, false, true, {{2, 1}}},
    {0x04, false, true, {{4, 1}}},
    {0x11, true, true, {{1, 1}}},
    {0x12, false, true, {{2, 1}}},
    {0x14, false, true, {{4, 1}}},
    {0x81, true, true, {{1, 1}}},
    {0x91, true, true, {{1, 1}}},
    {0xF1, false, true, {{1, 1}, {4, 1}}},
    {0xF2, false, false, {{2, 1}, {4, 48}}},
    {0xF3, false, false, {{4, 1}, {2, 2}}},
    {0xF4, false, false, {{1, 7}, {4, 1}}},
    {0xF5, false, false, {{1, 7}, {4, 24}, {4, 1}, {2, 1}}},
    {0xF6, true, false, {{1, 7}, {4, 24}}},
    {0xF7, false, false, {{1, 7}}},
    {0xF8, true, false, {{1, 2}, {4, 60}}},
    {0xF9, true, false, {{1, 2}, {2, 120}}},
    {0xFA, true, false, {{1, 2}, {4, 60}}},
    {0xFB, true, false, {{1, 2}, {4, 60}}},
    {0xFC, false, false, {{1, 3}, {2, 24}}},
    {0xFD, false, false, {{1, 1}, {2, 1}}},
    {0xFE, false, false, {{1, 1}, {2, 1}}},
};

// An unknown type gives null, which the callers turn into size 0, false or a failed conversion.
const TypeLayout* FindLayout(std::uint8_t type) {
    for (const TypeLayout& layout : kTypeLayouts) {
        if (layout.type == type) return &layout;
    }
    return nullptr;
}

// The size of one element for a repeating type, and the largest size for a composite sized by the
// PDC.
std::size_t LayoutSize(const TypeLayout& layout) {
    std::size_t size = 0;
    for (const Segment& segment : layout.segments) size += static_cast<std::size_t>(segment.width) * segment.count;
    return size;
}

// Reorders the runs of one layout; stops at the end of the source, taking
// only whole numbers. Result: bytes produced, or 0 when a number is cut.
std::size_t ConvertLayout(const TypeLayout& layout, const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst,
                          std::size_t dst_cap) {
    // One offset serves both buffers, because a run has the same width in either form.
    std::size_t pos = 0;
    for (const Segment& segment : layout.segments) {
        for (unsigned i = 0; i < segment.count; ++i) {
            // A source that ends between two numbers is a complete result: 47 bytes of type 0xF6
            // are 7 single bytes and 10 numbers, and 47 is returned. This test has to come before
            // the next one, which would report that clean end as a failure.
            if (pos == src_len) return pos;
            // A number cut by the source or not fitting the destination fails the whole value:
            // with 45 bytes of type 0xF6, the number starting at 43 would need 47. Bytes already
            // written to dst stay there, so its content is usable only when the result is not 0.
            if (pos + segment.width > src_len || pos + segment.width > dst_cap) return 0;
            for (unsigned b = 0; b < segment.width; ++b) {
                // Reverses the bytes of a number, so 00 00 01 2C becomes 2C 01 00 00. The source
                // and destination must not overlap, since in place the later bytes would be read
                // after they had been overwritten.
                dst[pos + b] = segment.width == 1 ? src[pos] : src[pos + segment.width - 1 - b];
            }
            pos += segment.width;
        }
    }
    return pos;
}

// Mask 0 accepts any access. A mask with several bits matches when the row has at least one of
// them, not necessarily all.
bool RowMatches(const AnlzRow& row, std::uint8_t epc, std::uint32_t access_mask) {
    return row.disabled == 0 && row.epc == epc && (access_mask == 0 || (row.access & access_mask) != 0);
}

// The search runs to the end row and keeps the last match, so a later row for the same EPC
// overrides an earlier one. The table must not be null and must end with EPC 0.
const AnlzRow* FindRow(const AnlzRow* table, std::uint8_t epc, std::uint32_t access_mask) {
    const AnlzRow* found = nullptr;
    for (const AnlzRow* row = table; row->epc != 0; ++row) {
        if (RowMatches(*row, epc, access_mask)) found = row;
    }
    return found;
}

}  // namespace

// The array is static and belongs to this module, so callers must not free it. The count may be
// left out with a null pointer.
const DeviceClassEntry* MidDeviceClassRegistry(std::size_t* count) {
    if (count) *count = sizeof kRegistry / sizeof kRegistry[0];
    return kRegistry;
}

const DeviceClassEntry* MidSuperClassEntry() { return &kSuperClass; }

const NameTable* MidNameTableRegistry(std::size_t* count) {
    if (count) *count = sizeof kNameTables / sizeof kNameTables[0];
    return kNameTables;
}

// The end row is not counted, but disabled rows are; a null table counts as empty.
std::size_t MidAnlzRowCount(const AnlzRow* table) {
    std::size_t n = 0;
    while (table && table[n].epc != 0) ++n;
    return n;
}

std::size_t MidNameRowCount(const NameTableRow* table) {
    std::size_t n = 0;
    while (table && table[n].epc != 0) ++n;
    return n;
}

// The entry pointer is optional, which lets MidFindNameTbl use this as a plain test for a known
// class. On failure the caller's pointer is left as it was.
int MidFindDeviceTable(std::uint32_t eoj, const DeviceClassEntry** entry) {
    const std::uint32_t class_code = MidEojClass(eoj);
    for (const DeviceClassEntry& candidate : kRegistry) {
        if (candidate.class_code == class_code) {
            if (entry) *entry = &candidate;
            return MID_OK;
        }
    }
    return MID_ERR_NO_OBJECT;
}

// Gives the class's own rows alone, without the common ones. For a class with default handlers
// that is the empty table, not null, so the result can go straight to MidChkAnlzTbl.
int MidGetAnlzTbl(std::uint32_t eoj, const AnlzRow** table) {
    if (!table) return MID_ERR;
    const DeviceClassEntry* entry = nullptr;
    if (MidFindDeviceTable(eoj, &entry) != MID_OK) return MID_ERR_NO_OBJECT;
    *table = entry->anlz_tbl;
    return MID_OK;
}

// Searches the given table first and the common rows second. The eoj decides only whether the
// second search takes place; it is not checked against the table. A class row that lacks the
// wanted access does not end the search, so a common row for the same EPC can still match.
int MidChkAnlzTbl(std::uint32_t eoj, std::uint8_t epc, std::uint32_t access_mask, const AnlzRow* table,
                  const AnlzRow** row) {
    if (!table || !row) return MID_ERR;
    if (const AnlzRow* found = FindRow(table, epc, access_mask)) {
        *row = found;
        return MID_OK;
    }
    // The node profile table is complete in itself. Falling through would accept common EPCs it
    // does not list, such as 0x81 or 0x84.
    if (MidEojClass(eoj) == kNodeProfileClass) return MID_ERR_NO_EPC;
    if (const AnlzRow* found = FindRow(kSuperClassTable, epc, access_mask)) {
        *row = found;
        return MID_OK;
    }
    return MID_ERR_NO_EPC;
}

// Object code 0 is not the node profile, so the common rows are searched whatever table is passed,
// even the node profile's own.
int MidChkAnlzTblNoEoj(std::uint8_t epc, std::uint32_t access_mask, const AnlzRow* table, const AnlzRow** row) {
    return MidChkAnlzTbl(0, epc, access_mask, table, row);
}

int MidFindNameTbl(std::uint32_t eoj, const NameTableRow** table) {
    if (!table) return MID_ERR;
    const std::uint32_t class_code = MidEojClass(eoj);
    // Starts behind the common names at index 0, which are given out below, and only after the
    // class has proved to be registered.
    for (std::size_t i = 1; i < sizeof kNameTables / sizeof kNameTables[0]; ++i) {
        if (kNameTables[i].class_code == class_code) {
            *table = kNameTables[i].rows;
            return MID_OK;
        }
    }
    // A registered class without names of its own gets the common ones, while an unregistered
    // class is an error. This keeps a wrong object code apart from a device that merely has no
    // special names.
    if (MidFindDeviceTable(eoj, nullptr) == MID_OK) {
        *table = kSuperNames;
        return MID_OK;
    }
    return MID_ERR_NO_OBJECT;
}

int MidFindNameRow(std::uint32_t epc, const NameTableRow* table, const NameTableRow** row) {
    if (!table || !row) return MID_ERR;
    for (const NameTableRow* r = table; r->epc != 0; ++r) {
        if (r->epc == epc) {
            *row = r;
            return MID_OK;
        }
    }
    // The test saves a second pass when the common table was already the one searched.
    if (table != kSuperNames) {
        for (const NameTableRow* r = kSuperNames; r->epc != 0; ++r) {
            if (r->epc == epc) {
                *row = r;
                return MID_OK;
            }
        }
    }
    return MID_ERR_NO_EPC;
}

// Gives 2 for type 0x12 and 194 for 0xF2. An unknown type gives 0, so test for that before
// dividing by the result.
std::size_t MidTypeElementSize(std::uint8_t type) {
    const TypeLayout* layout = FindLayout(type);
    return layout ? LayoutSize(*layout) : 0;
}

bool MidTypeSizedByPdc(std::uint8_t type) {
    const TypeLayout* layout = FindLayout(type);
    return layout && layout->sized_by_pdc;
}

// Both directions do the same work, because reversing the bytes twice restores them; direction is
// only checked for being 1 or 2. The result is the number of bytes produced, and 0 stands for
// failure, though a repeating type with count 0 gives 0 as well. For a composite, count is not
// used.
int MidEndianConv(std::uint8_t type, std::size_t count, int direction, const std::uint8_t* src, std::size_t src_len,
                  std::uint8_t* dst, std::size_t dst_cap) {
    if ((direction != 1 && direction != 2) || !src || !dst) return 0;
    const TypeLayout* layout = FindLayout(type);
    // Type 0x81 has a layout for the size queries but is refused here; MidConvToHost copies it
    // before it would get this far.
    if (!layout || type == 0x81) return 0;
    if (layout->repeats) {
        // Two numbers of type 0x14 need 8 bytes on both sides. Source bytes beyond that are
        // ignored, and a source that is too short fails before anything is written.
        const std::size_t size = LayoutSize(*layout) * count;
        if (size > src_len || size > dst_cap) return 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = i * LayoutSize(*layout);
            // The source length passed is exactly one element, so anything but a full element back
            // is a failure. The remaining capacity cannot wrap below zero, as the total size was
            // compared with dst_cap above.
            if (ConvertLayout(*layout, src + at, LayoutSize(*layout), dst + at, dst_cap - at) != LayoutSize(*layout)) {
                return 0;
            }
        }
        return static_cast<int>(size);
    }
    // One composite value: whole, or for the types sized by the PDC as many
    // of its numbers as the source holds.
    const std::size_t full = LayoutSize(*layout);
    // For 0xF6, 47 source bytes give 47 and 200 give 103. A fixed composite always asks for its
    // full size, so 100 bytes of type 0xF2 are refused below because it needs 194.
    const std::size_t take = layout->sized_by_pdc ? (src_len < full ? src_len : full) : full;
    if (take > src_len || take > dst_cap || take == 0) return 0;
    // The comparison turns a number cut at the end into 0, as with 45 bytes of type 0xF6.
    return static_cast<int>(ConvertLayout(*layout, src, take, dst, dst_cap) == take ? take : 0);
}

// Failure is -1 here, not 0 as in MidEndianConv. For byte types a count of 0 succeeds with result
// 0, while for the other repeating types it ends as -1.
int MidConvToHost(std::uint8_t* dst, std::size_t dst_cap, const std::uint8_t* src, std::size_t src_len,
                  std::uint8_t type, std::size_t count) {
    if (!dst || !src) return -1;
    // Byte types have no order to change, so they are copied, and count is then the number of
    // bytes.
    if (type == 0x01 || type == 0x11 || type == 0x81 || type == 0x91) {
        if (count > src_len || count > dst_cap) return -1;
        std::memcpy(dst, src, count);
        return static_cast<int>(count);
    }
    if (!FindLayout(type)) return -1;
    const int produced = MidEndianConv(type, count, 2, src, src_len, dst, dst_cap);
    if (produced <= 0) return -1;
    // For composites sized by the PDC, count caps the length reported, not the conversion: 103
    // bytes converted with count 47 return 47, while dst has been filled with all 103.
    const bool pdc_sized = type == 0xF6 || (type >= 0xF8 && type <= 0xFB);
    return pdc_sized ? static_cast<int>(count < static_cast<std::size_t>(produced) ? count : produced) : produced;
}

// Host form has the lowest byte first, so 2C 01 reads as 300. Building the number byte by byte
// makes the result independent of the processor's byte order and of alignment. The width must not
// exceed 8, or the shift would be undefined.
std::uint64_t MidReadHost(const std::uint8_t* value, std::size_t width) {
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < width; ++i) number |= static_cast<std::uint64_t>(value[i]) << (8 * i);
    return number;
}

// The inverse of MidReadHost; bits above the width are dropped, so 0x12C written with width 1
// leaves 2C.
void MidWriteHost(std::uint8_t* value, std::size_t width, std::uint64_t number) {
    for (std::size_t i = 0; i < width; ++i) value[i] = static_cast<std::uint8_t>(number >> (8 * i));
}

// Checks one number in host form and may rewrite it. Flag bit 1 means the type's overflow code is
// in use for this property, and bit 2 does the same for the underflow code. Without the matching
// flag, a number outside the bounds is rejected and left unchanged.
int MidChkRange(std::uint8_t* value, std::uint8_t type, std::int64_t minimum, std::int64_t maximum, int flags) {
    if (!value) return MID_ERR;
    std::size_t width = 0;
    bool is_signed = false;
    // Composite types have no single number to compare and are refused, as are byte strings.
    switch (type) {
        case 0x01: width = 1; is_signed = true; break;
        case 0x02: width = 2; is_signed = true; break;
        case 0x04: width = 4; is_signed = true; break;
        case 0x11: width = 1; break;
        case 0x12: width = 2; break;
        case 0x14: width = 4; break;
        default: return MID_ERR;
    }
    const unsigned bits = static_cast<unsigned>(width * 8);
    const std::uint64_t raw = MidReadHost(value, width);
    const std::uint64_t mask = bits == 64 ? ~0ull : ((1ull << bits) - 1);
    std::uint64_t overflow_code, underflow_code;
    std::int64_t number;
    if (is_signed) {
        // The signed codes are the ends of the range: 0x7FFF for overflow and 0x8000 for underflow
        // at width 2. The unsigned codes below are the two highest values, 0xFFFF and 0xFFFE.
        overflow_code = (1ull << (bits - 1)) - 1;
        underflow_code = 1ull << (bits - 1);
        // Subtracts 2 to the power of the width in bits when the sign bit is set: at width 2,
        // 0xFFFE is 65534 - 65536 = -2.
        number = (raw & underflow_code) ? static_cast<std::int64_t>(raw) - static_cast<std::int64_t>(1ull << bits)
                                        : static_cast<std::int64_t>(raw);
        // The bounds are taken at the type's width and signedness.
        auto at_width = [&](std::int64_t bound) {
            // A signed bound may thus also be given as its unsigned bit pattern: 0xFFFFFF9C for
            // type 0x04 becomes -100.
            std::uint64_t r = static_cast<std::uint64_t>(bound) & mask;
            return (r & underflow_code) ? static_cast<std::int64_t>(r) - static_cast<std::int64_t>(1ull << bits)
                                        : static_cast<std::int64_t>(r);
        };
        minimum = at_width(minimum);
        maximum = at_width(maximum);
    } else {
        overflow_code = mask;
        underflow_code = mask - 1;
        number = static_cast<std::int64_t>(raw);
        // A negative bound wraps here: -1 for type 0x12 is taken as 65535.
        minimum = static_cast<std::int64_t>(static_cast<std::uint64_t>(minimum) & mask);
        maximum = static_cast<std::int64_t>(static_cast<std::uint64_t>(maximum) & mask);
    }
    // The codes are tested before the bounds, since they often lie outside them and would
    // otherwise be rewritten or rejected. With its flag off, a code is compared like any other
    // number.
    if ((flags & 1) && raw == overflow_code) return MID_OVERFLOW;
    if ((flags & 2) && raw == underflow_code) return MID_UNDERFLOW;
    if (number > maximum) {
        if (!(flags & 1)) return MID_ERR;
        // With type 0x11, a maximum of 100 and flag 1, a value of 120 becomes 0xFF and the result
        // is MID_OVERFLOW.
        MidWriteHost(value, width, overflow_code);
        return MID_OVERFLOW;
    }
    if (number < minimum) {
        if (!(flags & 2)) return MID_ERR;
        // With type 0x02, a minimum of -100 and flag 2, a value of -200 becomes 0x8000 and the
        // result is MID_UNDERFLOW.
        MidWriteHost(value, width, underflow_code);
        return MID_UNDERFLOW;
    }
    return MID_OK;
}

// Finds the property's row to limit the size, then leaves the value to the class's check handler.
// An empty value is a size error before any lookup is made.
int MidRangeCheck(std::uint32_t eoj, std::uint8_t epc, std::size_t size, const std::uint8_t* value) {
    if (!value) return MID_ERR;
    if (size == 0) return MID_ERR_SIZE;
    const DeviceClassEntry* entry = nullptr;
    if (MidFindDeviceTable(eoj, &entry) != MID_OK) {
        MidPrintErr("[MidRangeCheck]:device table not find [veoj=0x%lx]\n", static_cast<unsigned long>(eoj));
        return MID_ERR_NO_OBJECT;
    }
    const AnlzRow* row = nullptr;
    // Mask 0, because the value is judged here and not the right to read or write it.
    const int found = MidChkAnlzTbl(eoj, epc, 0, entry->anlz_tbl, &row);
    if (found != MID_OK) {
        MidPrintErr("[MidRangeCheck]:anlz_tbl check error! [veoj=0x%lx][epc=%02x]\n", static_cast<unsigned long>(eoj),
                    epc);
        return found;
    }
    // Only the upper limit is tested, so a value shorter than the row's max PDC goes on to the
    // handler.
    if (size > row->max_pdc) {
        MidPrintErr("[MidRangeCheck]:size overflow! [veoj=0x%lx][epc=%02x][max_size=%d][size=%d]\n",
                    static_cast<unsigned long>(eoj), epc, row->max_pdc, static_cast<int>(size));
        return MID_ERR_SIZE;
    }
    // The handler takes a writable buffer, and a range check can replace a number by its overflow
    // code, so it works on a copy and the caller's value stays as it was. The zero fill gives
    // defined bytes behind a short value.
    std::uint8_t work[kMaxEdt] = {};
    std::memcpy(work, value, size);
    // The class's own handler is called even when the row came from the common table, so it has to
    // deal with common EPCs too. Whatever it writes into the copy is dropped, and only its result
    // code is returned.
    return entry->check(epc, work);
}

// Lists the EPCs that have any of the wanted access bits, or all known ones with mask 0. The node
// profile has two settable properties, so its set map is 02 80 BF with size 3.
int MidGetPropertyMap(std::uint32_t eoj, std::uint8_t* map, std::uint8_t* size, std::uint32_t access_mask) {
    // The map buffer must hold 17 bytes whatever the result. It is cleared before the class
    // lookup, so it is all zero after an unknown class, and the bitmap form below relies on this
    // when it ORs bits in.
    if (map) std::memset(map, 0, 17);
    const DeviceClassEntry* entry = nullptr;
    if (MidFindDeviceTable(eoj, &entry) != MID_OK) {
        MidPrintErr("[MidGetPropertyMap]:analyze table not find [veoj=0x%lX]\n", static_cast<unsigned long>(eoj));
        return MID_ERR_NO_OBJECT;
    }
    if (!map || !size) return MID_ERR;
    const bool node_profile = MidEojClass(eoj) == kNodeProfileClass;
    // One slot for each EPC from 0x80 to 0xFF, which are tried once each, so it cannot overflow.
    std::uint8_t epcs[128];
    unsigned n = 0;
    // The counter is wider than a byte, because a byte could never pass 0xFF and the loop would
    // not end.
    for (unsigned epc = 0x80; epc <= 0xFF; ++epc) {
        const auto e = static_cast<std::uint8_t>(epc);
        // An EPC present in both tables is entered once, and the list comes out in ascending
        // order.
        if (FindRow(entry->anlz_tbl, e, access_mask) || (!node_profile && FindRow(kSuperClassTable, e, access_mask))) {
            epcs[n++] = e;
        }
    }
    map[0] = static_cast<std::uint8_t>(n);
    // Up to 15 EPCs are written as a plain list of at most 16 bytes. That leaves length 17 to the
    // bitmap alone, and MidParsePropertyMap tells the two forms apart by it.
    if (n <= 15) {
        std::memcpy(map + 1, epcs, n);
        *size = static_cast<std::uint8_t>(n + 1);
    } else {
        // The low digit of the EPC picks the byte and the high digit, less 8, the bit: 0xD3 goes
        // to map[4], bit 5.
        for (unsigned i = 0; i < n; ++i) map[1 + (epcs[i] & 0x0F)] |= static_cast<std::uint8_t>(1u << ((epcs[i] >> 4) & 7));
        *size = 17;
    }
    return MID_OK;
}

// Tests the pointers first, so a null one gives MID_ERR even for an unknown class, and the map is
// not cleared in that case.
int MidGetPropertyMapChk(std::uint32_t eoj, std::uint8_t* map, std::uint8_t* size, std::uint32_t access_mask) {
    if (!map || !size) return MID_ERR;
    return MidGetPropertyMap(eoj, map, size, access_mask);
}

// The reverse of MidGetPropertyMap. The epcs buffer needs room for 128 entries, the most a bitmap
// can hold. After a rejected argument count is left alone, and after a list of the wrong length it
// is 0.
int MidParsePropertyMap(const std::uint8_t* edt, std::size_t pdc, std::uint8_t* epcs, std::size_t* count) {
    if (!edt || !epcs || !count || pdc == 0 || pdc > 17) return MID_ERR;
    *count = 0;
    // The form follows from the length alone; in the bitmap form the count byte is not compared
    // with the bits found.
    if (pdc == 17) {
        // Going through the bits outside and the bytes inside yields ascending EPCs. Bit 5 of byte
        // 4 is 0x80 + 5 * 16 + 4 - 1 = 0xD3.
        for (unsigned bit = 0; bit < 8; ++bit) {
            for (unsigned byte = 1; byte < 17; ++byte) {
                if ((edt[byte] >> bit) & 1) epcs[(*count)++] = static_cast<std::uint8_t>(0x80 + bit * 16 + byte - 1);
            }
        }
        return MID_OK;
    }
    // List form: the count byte must match the EPCs that follow.
    if (edt[0] != pdc - 1) return MID_ERR;
    // The EPCs keep the order in which they were received. A length of 1 with count byte 0 is a
    // valid empty map and adds nothing.
    for (std::size_t i = 1; i < pdc; ++i) epcs[(*count)++] = edt[i];
    return MID_OK;
}

}  // namespace orvf
