/*
 * Holds the SQL that builds the database, as three scripts in the order in which they must run. As
 * they are executed in full on each start, every statement has to be harmless when repeated: the
 * CREATE statements say IF NOT EXISTS, and the one ALTER TABLE relies on its script being marked
 * tolerant. IF NOT EXISTS looks at the name alone, so editing a CREATE TABLE here changes new
 * databases and leaves existing ones as they were. A change to an existing table therefore belongs
 * in a further script.
 */
#include "db/schema.hpp"

namespace tovalin::db {
namespace {

// Quantities are positive by a CHECK, so the direction of a movement lies in movement_type alone:
// an entry of 10 and an exit of 3 are stored as 10 and 3, and the stock is 7. Pictures and
// documents cascade with their product; the other references have no delete action, so where
// foreign keys are enforced a product with movements cannot be deleted. AUTOINCREMENT keeps the id
// of a deleted row from being given out again, and adds the engine's own sqlite_sequence table to
// the schema. datetime('now') gives UTC text, year first, which sorts in time order.
constexpr std::string_view kInitialSchema = R"sql(-- Stock is never stored: it is computed from stock_movements (entries minus exits, cancelled ones excluded).
-- Every change of consequence is traceable in audit_logs, and movements are never deleted.
PRAGMA foreign_keys = ON;

-- The administrator account
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    display_name TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_users_username ON users(username);

-- Product categories, optionally nested
CREATE TABLE IF NOT EXISTS categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    description TEXT,
    parent_id INTEGER REFERENCES categories(id),
    icon TEXT,
    color TEXT,
    sort_order INTEGER DEFAULT 0,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_categories_parent ON categories(parent_id);
CREATE INDEX IF NOT EXISTS idx_categories_code ON categories(code);

-- Depots, offices, services and storage places
CREATE TABLE IF NOT EXISTS locations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    parent_id INTEGER REFERENCES locations(id),
    description TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_locations_parent ON locations(parent_id);
CREATE INDEX IF NOT EXISTS idx_locations_code ON locations(code);

-- Who delivers the entries
CREATE TABLE IF NOT EXISTS suppliers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    contact TEXT,
    notes TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_suppliers_code ON suppliers(code);

-- Who receives the exits
CREATE TABLE IF NOT EXISTS beneficiaries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    type TEXT,
    location_id INTEGER REFERENCES locations(id),
    notes TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_beneficiaries_code ON beneficiaries(code);
CREATE INDEX IF NOT EXISTS idx_beneficiaries_location ON beneficiaries(location_id);

-- The catalogue (no stock column)
CREATE TABLE IF NOT EXISTS products (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    reference_interne TEXT,
    barcode TEXT,
    category_id INTEGER NOT NULL REFERENCES categories(id),
    brand_manufacturer TEXT,
    unit TEXT NOT NULL,
    conditionnement TEXT,
    stock_minimum REAL NOT NULL DEFAULT 0,
    default_location_id INTEGER REFERENCES locations(id),
    description_short TEXT,
    description_long TEXT,
    notes_internes TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_products_code ON products(code);
CREATE INDEX IF NOT EXISTS idx_products_category ON products(category_id);
CREATE INDEX IF NOT EXISTS idx_products_barcode ON products(barcode) WHERE barcode IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_products_active ON products(is_active);

-- Picture files of a product
CREATE TABLE IF NOT EXISTS product_images (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
    file_path TEXT NOT NULL,
    is_primary INTEGER NOT NULL DEFAULT 0,
    sort_order INTEGER DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_product_images_product ON product_images(product_id);

-- Document files of a product
CREATE TABLE IF NOT EXISTS product_documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
    file_path TEXT NOT NULL,
    document_type TEXT,
    name TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_product_documents_product ON product_documents(product_id);

-- The ledger of entries and exits
CREATE TABLE IF NOT EXISTS stock_movements (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_id INTEGER NOT NULL REFERENCES products(id),
    movement_type TEXT NOT NULL,
    quantity REAL NOT NULL CHECK (quantity > 0),
    movement_date TEXT NOT NULL,
    supplier_id INTEGER REFERENCES suppliers(id),
    reference TEXT,
    beneficiary_id INTEGER REFERENCES beneficiaries(id),
    motif TEXT,
    location_id INTEGER REFERENCES locations(id),
    user_id INTEGER NOT NULL REFERENCES users(id),
    comment TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_stock_movements_product ON stock_movements(product_id);
CREATE INDEX IF NOT EXISTS idx_stock_movements_date ON stock_movements(movement_date);
CREATE INDEX IF NOT EXISTS idx_stock_movements_type ON stock_movements(movement_type);
CREATE INDEX IF NOT EXISTS idx_stock_movements_created ON stock_movements(created_at);

-- The audit trail: rows are only ever added
CREATE TABLE IF NOT EXISTS audit_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER REFERENCES users(id),
    action TEXT NOT NULL,
    entity_type TEXT,
    entity_id INTEGER,
    details TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_audit_logs_created ON audit_logs(created_at);
CREATE INDEX IF NOT EXISTS idx_audit_logs_user ON audit_logs(user_id);
CREATE INDEX IF NOT EXISTS idx_audit_logs_entity ON audit_logs(entity_type, entity_id);

-- Sign-in sessions, locked at sign-out
CREATE TABLE IF NOT EXISTS sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id),
    token TEXT NOT NULL UNIQUE,
    locked_at TEXT,
    last_activity_at TEXT NOT NULL DEFAULT (datetime('now')),
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_sessions_token ON sessions(token);
CREATE INDEX IF NOT EXISTS idx_sessions_user ON sessions(user_id);

-- Simple settings by key (the organisation's name is one)
CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value TEXT
);
)sql";

// SQLite has no IF NOT EXISTS for a column. The first run adds it; the next fails with "duplicate
// column name: cancelled_at", which the runner recognises and passes over. Tolerance applies to a
// whole script, so this statement stands apart from those whose failures must stop the start. The
// column has no default and may be NULL, so movements recorded before it existed read as NULL,
// that is, as not cancelled, and need no update. Writing the column into the first script's CREATE
// TABLE instead would never reach a database that already has the table.
constexpr std::string_view kCancellation = R"sql(-- A cancelled movement stays in the table, is never deleted, and no longer counts in the stock.
ALTER TABLE stock_movements ADD COLUMN cancelled_at TEXT;
)sql";

// The stock rule reads a product's movements not cancelled, their type and quantity: this index
// holds exactly those rows, in product order, with every column that the rule names (cancelled_at
// too, always NULL here, without which the engine would still read each row from the table), so
// the stock is summed from the index alone. It needs cancelled_at, hence a script of its own after
// the cancellation one.
constexpr std::string_view kStockIndex = R"sql(-- The stock of a product, read from this index alone.
CREATE INDEX IF NOT EXISTS idx_stock_movements_stock
    ON stock_movements(product_id, movement_type, quantity, cancelled_at) WHERE cancelled_at IS NULL;
)sql";

}  // namespace

// The order is part of the contract: the index names cancelled_at, so on an empty database the
// third script fails unless the second has run. has_known_schema accepts what the first one, two
// or three scripts leave, so a new script goes at the end, and the array size changes here and in
// the header. Put between the first two, it would alter what "the first two" leave, and a database
// that stopped there would no longer be recognised. The flag is true only for the script that adds
// a column; a failure in either of the others ends the run.
const Migration kMigrations[3] = {{kInitialSchema, false}, {kCancellation, true}, {kStockIndex, false}};

}  // namespace tovalin::db
