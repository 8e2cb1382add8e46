import { Injectable, inject } from '@angular/core';
import { AuthService } from './auth.service';
import { HostBridgeService } from './host-bridge.service';
import {
  BackupEntry,
  BackupOptions,
  Beneficiary,
  BeneficiaryChanges,
  BeneficiaryInput,
  Category,
  CategoryChanges,
  CategoryInput,
  DashboardStats,
  Location,
  LocationChanges,
  LocationInput,
  Movement,
  MovementEntreeInput,
  MovementNarrowing,
  MovementSortieInput,
  ProductChanges,
  ProductDetail,
  ProductInput,
  ReportRequest,
  StockAlert,
  Supplier,
  SupplierChanges,
  SupplierInput,
} from './models';

/**
 * One operation per data command. Commands that change data get one `payload` whose first key is
 * the token (empty without a session: the back end then refuses the change). Optional fields go
 * out as null, or 0 where the back end's default is 0; in updates null means "keep the stored
 * value", so an update sends null for every field its caller did not give. `??` keeps a given 0.
 */
@Injectable({ providedIn: 'root' })
export class DataService {
  private readonly bridge = inject(HostBridgeService);
  private readonly auth = inject(AuthService);

  get token(): string {
    return this.auth.token() ?? '';
  }

  categoriesList(): Promise<Category[]> {
    return this.bridge.invoke('categories_list');
  }

  categoryCreate(category: CategoryInput): Promise<number> {
    return this.bridge.invoke('category_create', {
      payload: {
        token: this.token,
        code: category.code,
        name: category.name,
        description: category.description ?? null,
        parent_id: category.parent_id ?? null,
        icon: category.icon ?? null,
        color: category.color ?? null,
        sort_order: category.sort_order ?? 0,
      },
    });
  }

  categoryUpdate(changes: CategoryChanges): Promise<void> {
    return this.bridge.invoke('category_update', {
      payload: {
        token: this.token,
        id: changes.id,
        code: changes.code ?? null,
        name: changes.name ?? null,
        description: changes.description ?? null,
        parent_id: changes.parent_id ?? null,
        icon: changes.icon ?? null,
        color: changes.color ?? null,
        sort_order: changes.sort_order ?? null,
        is_active: changes.is_active ?? null,
      },
    });
  }

  locationsList(): Promise<Location[]> {
    return this.bridge.invoke('locations_list');
  }

  locationCreate(location: LocationInput): Promise<number> {
    return this.bridge.invoke('location_create', {
      payload: {
        token: this.token,
        code: location.code,
        name: location.name,
        type: location.type,
        parent_id: location.parent_id ?? null,
        description: location.description ?? null,
      },
    });
  }

  locationUpdate(changes: LocationChanges): Promise<void> {
    return this.bridge.invoke('location_update', {
      payload: {
        token: this.token,
        id: changes.id,
        code: changes.code ?? null,
        name: changes.name ?? null,
        type: changes.type ?? null,
        parent_id: changes.parent_id ?? null,
        description: changes.description ?? null,
        is_active: changes.is_active ?? null,
      },
    });
  }

  suppliersList(): Promise<Supplier[]> {
    return this.bridge.invoke('suppliers_list');
  }

  supplierCreate(supplier: SupplierInput): Promise<number> {
    return this.bridge.invoke('supplier_create', {
      payload: {
        token: this.token,
        code: supplier.code,
        name: supplier.name,
        contact: supplier.contact ?? null,
        notes: supplier.notes ?? null,
      },
    });
  }

  supplierUpdate(changes: SupplierChanges): Promise<void> {
    return this.bridge.invoke('supplier_update', {
      payload: {
        token: this.token,
        id: changes.id,
        code: changes.code ?? null,
        name: changes.name ?? null,
        contact: changes.contact ?? null,
        notes: changes.notes ?? null,
        is_active: changes.is_active ?? null,
      },
    });
  }

  beneficiariesList(): Promise<Beneficiary[]> {
    return this.bridge.invoke('beneficiaries_list');
  }

  beneficiaryCreate(beneficiary: BeneficiaryInput): Promise<number> {
    return this.bridge.invoke('beneficiary_create', {
      payload: {
        token: this.token,
        code: beneficiary.code,
        name: beneficiary.name,
        type: beneficiary.type ?? null,
        location_id: beneficiary.location_id ?? null,
        notes: beneficiary.notes ?? null,
      },
    });
  }

  beneficiaryUpdate(changes: BeneficiaryChanges): Promise<void> {
    return this.bridge.invoke('beneficiary_update', {
      payload: {
        token: this.token,
        id: changes.id,
        code: changes.code ?? null,
        name: changes.name ?? null,
        type: changes.type ?? null,
        location_id: changes.location_id ?? null,
        notes: changes.notes ?? null,
        is_active: changes.is_active ?? null,
      },
    });
  }

  productsList(categoryId?: number | null, activeOnly = true): Promise<ProductDetail[]> {
    return this.bridge.invoke('products_list', { categoryId: categoryId ?? null, activeOnly });
  }

  productGet(id: number): Promise<ProductDetail | null> {
    return this.bridge.invoke('product_get', { id });
  }

  productCreate(product: ProductInput): Promise<number> {
    return this.bridge.invoke('product_create', {
      payload: {
        token: this.token,
        code: product.code,
        name: product.name,
        reference_interne: product.reference_interne ?? null,
        barcode: product.barcode ?? null,
        category_id: product.category_id,
        brand_manufacturer: product.brand_manufacturer ?? null,
        unit: product.unit,
        conditionnement: product.conditionnement ?? null,
        stock_minimum: product.stock_minimum ?? 0,
        default_location_id: product.default_location_id ?? null,
        description_short: product.description_short ?? null,
        description_long: product.description_long ?? null,
        notes_internes: product.notes_internes ?? null,
      },
    });
  }

  productUpdate(id: number, changes: ProductChanges): Promise<void> {
    return this.bridge.invoke('product_update', {
      payload: {
        token: this.token,
        id,
        code: changes.code ?? null,
        name: changes.name ?? null,
        reference_interne: changes.reference_interne ?? null,
        barcode: changes.barcode ?? null,
        category_id: changes.category_id ?? null,
        brand_manufacturer: changes.brand_manufacturer ?? null,
        unit: changes.unit ?? null,
        conditionnement: changes.conditionnement ?? null,
        stock_minimum: changes.stock_minimum ?? null,
        default_location_id: changes.default_location_id ?? null,
        description_short: changes.description_short ?? null,
        description_long: changes.description_long ?? null,
        notes_internes: changes.notes_internes ?? null,
        is_active: changes.is_active ?? null,
      },
    });
  }

  /** A data URL or bare base64 sets the picture; null or nothing removes it. */
  productSetImage(productId: number, imageBase64?: string | null): Promise<void> {
    return this.bridge.invoke('product_set_image', {
      payload: { token: this.token, product_id: productId, image_base64: imageBase64 ?? null },
    });
  }

  /** The bounds and the type go only when given: without them the list is the ledger's latest. */
  movementsList(productId?: number | null, limit = 100, narrowing: MovementNarrowing = {}): Promise<Movement[]> {
    return this.bridge.invoke('movements_list', { productId: productId ?? null, limit, ...narrowing });
  }

  /** The caller's keys follow the token unchanged; keys left undefined are not sent. */
  movementEntree(entry: MovementEntreeInput): Promise<number> {
    return this.bridge.invoke('movement_entree', { payload: { token: this.token, ...entry } });
  }

  movementSortie(exit: MovementSortieInput): Promise<number> {
    return this.bridge.invoke('movement_sortie', { payload: { token: this.token, ...exit } });
  }

  movementInvalidate(movementId: number): Promise<void> {
    return this.bridge.invoke('movement_invalidate', {
      payload: { token: this.token, movement_id: movementId },
    });
  }

  dashboardStats(): Promise<DashboardStats> {
    return this.bridge.invoke('dashboard_stats');
  }

  dashboardAlerts(): Promise<StockAlert[]> {
    return this.bridge.invoke('dashboard_alerts');
  }

  reportExport(request: ReportRequest): Promise<string> {
    return this.bridge.invoke('report_export', {
      payload: {
        token: this.token,
        kind: request.kind,
        format: request.format,
        from_date: request.fromDate ?? null,
        to_date: request.toDate ?? null,
        movement_type: request.movementType ?? null,
        output_path: request.outputPath ?? null,
      },
    });
  }

  backupCreate(options?: BackupOptions): Promise<string> {
    return this.bridge.invoke('backup_create', {
      payload: { token: this.token, output_path: options?.outputPath ?? null },
    });
  }

  backupList(): Promise<BackupEntry[]> {
    return this.bridge.invoke('backup_list');
  }

  backupRestore(path: string): Promise<void> {
    return this.bridge.invoke('backup_restore', { payload: { token: this.token, path } });
  }
}
