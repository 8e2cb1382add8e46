// Records exchanged with the back end, as its commands take and answer them.

export interface LoginResponse {
  ok: boolean;
  message: string | null;
  token: string | null;
}

export interface AdminProfile {
  username: string;
  display_name: string | null;
}

export interface Category {
  id: number;
  code: string;
  name: string;
  description: string | null;
  parent_id: number | null;
  icon: string | null;
  color: string | null;
  sort_order: number;
  is_active: number;
}

export interface Location {
  id: number;
  code: string;
  name: string;
  type: string;
  parent_id: number | null;
  description: string | null;
  is_active: number;
}

export interface Supplier {
  id: number;
  code: string;
  name: string;
  contact: string | null;
  notes: string | null;
  is_active: number;
}

export interface Beneficiary {
  id: number;
  code: string;
  name: string;
  type: string | null;
  location_id: number | null;
  notes: string | null;
  is_active: number;
}

export interface Product {
  id: number;
  code: string;
  name: string;
  reference_interne: string | null;
  barcode: string | null;
  category_id: number;
  brand_manufacturer: string | null;
  unit: string;
  conditionnement: string | null;
  stock_minimum: number;
  default_location_id: number | null;
  description_short: string | null;
  description_long: string | null;
  notes_internes: string | null;
  is_active: number;
}

export interface ProductDetail {
  product: Product;
  stock: number;
  image_path: string | null;
  image_data_url: string | null;
  /** The size in bytes of a picture that the window was not given: too large to carry. */
  left_out_image_size?: number;
}

export interface Movement {
  id: number;
  product_id: number;
  product_code: string | null;
  product_name: string | null;
  movement_type: 'entree' | 'sortie';
  quantity: number;
  movement_date: string;
  supplier_id: number | null;
  supplier_name: string | null;
  reference: string | null;
  beneficiary_id: number | null;
  beneficiary_name: string | null;
  motif: string | null;
  location_id: number | null;
  user_id: number;
  comment: string | null;
  created_at: string;
  cancelled_at: string | null;
}

export interface DashboardStats {
  total_products: number;
  products_alert: number;
  recent_movements_count: number;
}

export interface StockAlert {
  id: number;
  code: string;
  name: string;
  stock: number;
  stock_minimum: number;
}

export interface BackupEntry {
  name: string;
  path: string;
  modified: string;
  size: number;
}

// What the screens hand to DataService: the payload fields without the token. Optional fields
// may be left out or null; DataService fills in the back end's defaults.

export interface CategoryInput {
  code: string;
  name: string;
  description?: string | null;
  parent_id?: number | null;
  icon?: string | null;
  color?: string | null;
  sort_order?: number | null;
}

export interface CategoryChanges {
  id: number;
  code?: string | null;
  name?: string | null;
  description?: string | null;
  parent_id?: number | null;
  icon?: string | null;
  color?: string | null;
  sort_order?: number | null;
  is_active?: number | null;
}

export interface LocationInput {
  code: string;
  name: string;
  type: string;
  parent_id?: number | null;
  description?: string | null;
}

export interface LocationChanges {
  id: number;
  code?: string | null;
  name?: string | null;
  type?: string | null;
  parent_id?: number | null;
  description?: string | null;
  is_active?: number | null;
}

export interface SupplierInput {
  code: string;
  name: string;
  contact?: string | null;
  notes?: string | null;
}

export interface SupplierChanges {
  id: number;
  code?: string | null;
  name?: string | null;
  contact?: string | null;
  notes?: string | null;
  is_active?: number | null;
}

export interface BeneficiaryInput {
  code: string;
  name: string;
  type?: string | null;
  location_id?: number | null;
  notes?: string | null;
}

export interface BeneficiaryChanges {
  id: number;
  code?: string | null;
  name?: string | null;
  type?: string | null;
  location_id?: number | null;
  notes?: string | null;
  is_active?: number | null;
}

export interface ProductInput {
  code: string;
  name: string;
  reference_interne?: string | null;
  barcode?: string | null;
  category_id: number;
  brand_manufacturer?: string | null;
  unit: string;
  conditionnement?: string | null;
  stock_minimum?: number | null;
  default_location_id?: number | null;
  description_short?: string | null;
  description_long?: string | null;
  notes_internes?: string | null;
}

export type ProductChanges = {
  [K in keyof ProductInput]?: ProductInput[K] | null;
} & { is_active?: number | null };

/** What narrows a movement list beyond its product: a period (both bounds inclusive) and a type. */
export interface MovementNarrowing {
  fromDate?: string;
  toDate?: string;
  movementType?: 'entree' | 'sortie';
}

export interface MovementEntreeInput {
  product_id: number;
  quantity: number;
  movement_date: string;
  supplier_id?: number | null;
  reference?: string | null;
  location_id?: number | null;
  comment?: string | null;
}

export interface MovementSortieInput {
  product_id: number;
  quantity: number;
  movement_date: string;
  beneficiary_id: number;
  motif: string;
  location_id?: number | null;
  comment?: string | null;
}

export interface ReportRequest {
  kind: string;
  format: string;
  fromDate?: string | null;
  toDate?: string | null;
  movementType?: string | null;
  outputPath?: string | null;
}

export interface BackupOptions {
  outputPath?: string | null;
}
