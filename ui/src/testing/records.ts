import { Movement, Product, ProductDetail } from '../app/core/models';

/** A movement of product 1 with the given fields. */
export function movementRecord(fields: Partial<Movement>): Movement {
  return {
    id: 1, product_id: 1, product_code: 'P1', product_name: 'Papier', movement_type: 'entree',
    quantity: 1, movement_date: '2025-03-10', supplier_id: null, supplier_name: null, reference: null,
    beneficiary_id: null, beneficiary_name: null, motif: null, location_id: null, user_id: 1,
    comment: null, created_at: '2025-03-10 10:00:00', cancelled_at: null, ...fields,
  };
}

/** An active product of category 1, code P<id>, no stock and no picture unless given. */
export function productRecord(id: number, fields: Partial<Product> = {}, extra: Partial<ProductDetail> = {}): ProductDetail {
  return {
    product: {
      id, code: `P${id}`, name: `Produit ${id}`, reference_interne: null, barcode: null, category_id: 1,
      brand_manufacturer: null, unit: 'piece', conditionnement: null, stock_minimum: 0, default_location_id: null,
      description_short: null, description_long: null, notes_internes: null, is_active: 1, ...fields,
    },
    stock: 0, image_path: null, image_data_url: null, ...extra,
  };
}
