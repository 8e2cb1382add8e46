import { DecimalPipe } from '@angular/common';
import { Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import {
  ArrowDownRight,
  ArrowLeftRight,
  ArrowUpRight,
  FilterIcon,
  LucideAngularModule,
  XCircleIcon,
} from 'lucide-angular';
import { CONFIRM } from '../../core/browser.tokens';
import { DataService } from '../../core/data.service';
import { failureText } from '../../core/failure';
import { Beneficiary, Movement, ProductDetail, Supplier } from '../../core/models';
import { Toast, ToastKind } from '../../core/toast';
import { ToastCardComponent, ToastTitles } from '../../shared/toast-card.component';
import { DateFieldComponent } from '../../shared/date-field.component';
import { readDecimal } from '../../shared/decimal-text';
import { ProductPickerComponent } from '../../shared/product-picker.component';

const LOAD_FAILED = 'Impossible de charger les données.';
const ENTREE_FAILED = 'Erreur entrée.';
const SORTIE_FAILED = 'Erreur sortie.';
const INVALIDATE_FAILED = "Erreur lors de l'invalidité.";
const ENTREE_SAVED = 'Entrée enregistrée avec succès.';
const SORTIE_SAVED = 'Sortie enregistrée avec succès.';
const INVALIDATED = 'Mouvement invalidé.';
const MOTIF_REQUIRED = 'Le motif est obligatoire.';
const QUANTITY_NOT_POSITIVE = 'La quantité doit être positive.';
// The back end's own text for a quantity above the largest it records.
const QUANTITY_TOO_LARGE = 'La quantité est trop grande.';
const INVALIDATE_QUESTION =
  'Invalider ce mouvement ? Il ne comptera plus dans le stock. Cette action est irréversible.';
const MOVEMENTS_SHOWN = 50;

export type MovementTypeFilter = 'all' | 'entree' | 'sortie';

export interface MovementFilters {
  type: MovementTypeFilter;
  productId: number | null;
  fromDate: string;
  toDate: string;
}

/** Dates compare as texts: with year-month-day texts both bounds are inclusive. */
export function filterMovements(movements: Movement[], filters: MovementFilters): Movement[] {
  const from = filters.fromDate.trim();
  const to = filters.toDate.trim();
  return movements.filter(
    (m) =>
      (filters.type === 'all' || m.movement_type === filters.type) &&
      (filters.productId === null || m.product_id === filters.productId) &&
      (from === '' || m.movement_date >= from) &&
      (to === '' || m.movement_date <= to),
  );
}

/** Quantities of the movements of one type that still count in the stock. */
export function totalOf(movements: Movement[], type: 'entree' | 'sortie'): number {
  return movements
    .filter((m) => m.movement_type === type && !m.cancelled_at)
    .reduce((sum, m) => sum + m.quantity, 0);
}

/**
 * Products whose code or name holds the search, lower-cased and trimmed; all for an empty search.
 * The chosen product always stays among them, in its place: the search never changes the choice,
 * so the picker must keep showing what a save would record.
 */
export function pickProducts(products: ProductDetail[], search: string, chosenId: number | null = null): ProductDetail[] {
  const needle = search.toLowerCase().trim();
  if (needle === '') return products;
  return products.filter(
    (p) =>
      p.product.id === chosenId ||
      p.product.code.toLowerCase().includes(needle) ||
      p.product.name.toLowerCase().includes(needle),
  );
}

/** Enter in a search box only narrows a list: it must not submit the form around it. */
export function keepEnterFromSubmitting(event: Event): void {
  event.preventDefault();
}

export function utcDate(moment: Date): string {
  return moment.toISOString().slice(0, 10);
}

/** The last `days` dates up to today, today included: UTC dates, the start moved back in local time. */
export function quickRange(now: Date, days: number): { from: string; to: string } {
  const start = new Date(now.getTime());
  start.setDate(start.getDate() - (days - 1));
  return { from: utcDate(start), to: utcDate(now) };
}

export function typeLabel(type: string): string {
  return type === 'entree' ? 'Entrée' : 'Sortie';
}

/** The ledger: recent movements with filters and totals, the entry and exit forms, cancellation. */
@Component({
  selector: 'app-movements-list',
  imports: [FormsModule, DecimalPipe, LucideAngularModule, ToastCardComponent, DateFieldComponent, ProductPickerComponent],
  templateUrl: './movements-list.component.html',
})
export class MovementsListComponent {
  private readonly data = inject(DataService);
  private readonly confirm = inject(CONFIRM);
  readonly toast = new Toast();
  readonly toastTitles: ToastTitles = {
    success: 'Succès',
    error: 'Erreur',
    warning: 'Avertissement',
    info: 'Information',
  };
  readonly message = this.toast.message;
  readonly messageKind = this.toast.messageKind;

  readonly movements = signal<Movement[]>([]);
  // The latest movements of the product chosen in the filter, asked for that product: the latest
  // of the whole ledger may hold none of them.
  readonly productMovements = signal<{ productId: number; movements: Movement[] } | null>(null);
  readonly loadingProduct = signal(false);
  readonly products = signal<ProductDetail[]>([]);
  readonly suppliers = signal<Supplier[]>([]);
  readonly beneficiaries = signal<Beneficiary[]>([]);

  readonly loading = signal(true);
  readonly error = signal<string | null>(null);
  readonly showEntree = signal(false);
  readonly showSortie = signal(false);
  // A save runs at most once at a time per form, so a double click records one movement.
  readonly savingEntree = signal(false);
  readonly savingSortie = signal(false);

  readonly filterProductId = signal<number | null>(null);
  readonly filterType = signal<MovementTypeFilter>('all');
  readonly filterFromDate = signal('');
  readonly filterToDate = signal('');
  readonly filterProductSearch = signal('');
  readonly entreeProductSearch = signal('');
  readonly sortieProductSearch = signal('');

  private readonly today = utcDate(new Date());
  // The chosen products are read by the pickers' options, so they live in signals behind plain
  // fields that the forms bind both ways.
  private readonly entreeChoice = signal<number | null>(null);
  private readonly sortieChoice = signal<number | null>(null);
  get entreeProductId(): number | null {
    return this.entreeChoice();
  }
  set entreeProductId(id: number | null) {
    this.entreeChoice.set(id);
  }
  get sortieProductId(): number | null {
    return this.sortieChoice();
  }
  set sortieProductId(id: number | null) {
    this.sortieChoice.set(id);
  }
  // The quantities as typed, read by the saves whatever the system's locale ("2,5" or "2.5").
  entreeQuantity = '1';
  entreeDate = this.today;
  entreeSupplierId: number | null = null;
  entreeReference = '';
  entreeComment = '';
  sortieQuantity = '1';
  sortieDate = this.today;
  sortieBeneficiaryId: number | null = null;
  sortieMotif = '';
  sortieComment = '';
  readonly sortieError = signal('');

  /** The movements the filters apply to: the product's own when one is chosen. */
  readonly sourceMovements = computed(() => {
    const productId = this.filterProductId();
    if (productId === null) return this.movements();
    const own = this.productMovements();
    return own !== null && own.productId === productId ? own.movements : [];
  });
  readonly filteredMovements = computed(() =>
    filterMovements(this.sourceMovements(), {
      type: this.filterType(),
      productId: this.filterProductId(),
      fromDate: this.filterFromDate(),
      toDate: this.filterToDate(),
    }),
  );
  readonly totalEntrees = computed(() => totalOf(this.filteredMovements(), 'entree'));
  readonly totalSorties = computed(() => totalOf(this.filteredMovements(), 'sortie'));
  readonly filteredProductsForFilter = computed(() =>
    pickProducts(this.products(), this.filterProductSearch(), this.filterProductId()),
  );
  readonly filteredProductsForEntree = computed(() =>
    pickProducts(this.products(), this.entreeProductSearch(), this.entreeChoice()),
  );
  readonly filteredProductsForSortie = computed(() =>
    pickProducts(this.products(), this.sortieProductSearch(), this.sortieChoice()),
  );

  readonly ArrowLeftRight = ArrowLeftRight;
  readonly ArrowDownRight = ArrowDownRight;
  readonly ArrowUpRight = ArrowUpRight;
  readonly FilterIcon = FilterIcon;
  readonly XCircleIcon = XCircleIcon;
  readonly typeLabel = typeLabel;
  readonly keepEnterFromSubmitting = keepEnterFromSubmitting;

  constructor() {
    void this.load();
  }

  async load(): Promise<void> {
    this.loading.set(true);
    this.error.set(null);
    const productId = this.filterProductId();
    try {
      const [movements, products, suppliers, beneficiaries, own] = await Promise.all([
        this.data.movementsList(null, MOVEMENTS_SHOWN),
        this.data.productsList(null, false),
        this.data.suppliersList(),
        this.data.beneficiariesList(),
        productId === null ? null : this.data.movementsList(productId, MOVEMENTS_SHOWN),
      ]);
      const active = products.filter((p) => p.product.is_active !== 0);
      this.movements.set(movements);
      if (own !== null && productId !== null) this.productMovements.set({ productId, movements: own });
      this.products.set(active);
      this.suppliers.set(suppliers);
      this.beneficiaries.set(beneficiaries);
      // Only an empty choice is preselected: a choice made survives every load.
      if (!this.entreeProductId && active.length > 0) this.entreeProductId = active[0].product.id;
      if (!this.sortieProductId && active.length > 0) this.sortieProductId = active[0].product.id;
      if (!this.sortieBeneficiaryId && beneficiaries.length > 0) this.sortieBeneficiaryId = beneficiaries[0].id;
    } catch (failure) {
      const text = failureText(failure, LOAD_FAILED);
      this.error.set(text);
      this.showToast(text, 'error');
    } finally {
      this.loading.set(false);
    }
  }

  /** Filters by one product (or none): its latest movements are asked for. */
  async filterByProduct(productId: number | null): Promise<void> {
    this.filterProductId.set(productId);
    if (productId === null) return;
    this.loadingProduct.set(true);
    try {
      const movements = await this.data.movementsList(productId, MOVEMENTS_SHOWN);
      if (this.filterProductId() === productId) this.productMovements.set({ productId, movements });
    } catch (failure) {
      if (this.filterProductId() !== productId) return;
      const text = failureText(failure, LOAD_FAILED);
      this.error.set(text);
      this.showToast(text, 'error');
    } finally {
      if (this.filterProductId() === productId) this.loadingProduct.set(false);
    }
  }

  showToast(text: string, kind: ToastKind = 'info'): void {
    this.toast.show(text, kind);
  }

  openEntree(): void {
    this.showEntree.set(true);
    this.showSortie.set(false);
  }

  openSortie(): void {
    this.showSortie.set(true);
    this.showEntree.set(false);
  }

  closeForms(): void {
    this.showEntree.set(false);
    this.showSortie.set(false);
    this.sortieError.set('');
  }

  setQuickRange(days: number): void {
    const range = quickRange(new Date(), days);
    this.filterFromDate.set(range.from);
    this.filterToDate.set(range.to);
  }

  resetFilters(): void {
    void this.filterByProduct(null);
    this.filterType.set('all');
    this.filterFromDate.set('');
    this.filterToDate.set('');
  }

  async submitEntree(): Promise<void> {
    if (this.savingEntree()) return;
    const productId = this.entreeProductId;
    const typed = readDecimal(this.entreeQuantity);
    // A text that is no number is told; an empty or a non-positive quantity only does nothing.
    if (typed.kind === 'invalid') {
      this.showToast(typed.tooLarge ? QUANTITY_TOO_LARGE : QUANTITY_NOT_POSITIVE, 'error');
      return;
    }
    const quantity = typed.kind === 'number' ? typed.value : 0;
    if (productId === null || !(quantity > 0)) return;
    this.savingEntree.set(true);
    try {
      await this.data.movementEntree({
        product_id: productId,
        quantity,
        movement_date: this.entreeDate ?? '',
        supplier_id: this.entreeSupplierId ?? undefined,
        reference: nonEmpty(this.entreeReference),
        comment: nonEmpty(this.entreeComment),
      });
      this.closeForms();
      this.entreeQuantity = '1';
      this.entreeReference = '';
      this.entreeComment = '';
      void this.load();
      this.showToast(ENTREE_SAVED, 'success');
    } catch (failure) {
      const text = failureText(failure, ENTREE_FAILED);
      this.error.set(text);
      this.showToast(text, 'error');
    } finally {
      this.savingEntree.set(false);
    }
  }

  async submitSortie(): Promise<void> {
    if (this.savingSortie()) return;
    const productId = this.sortieProductId;
    const beneficiaryId = this.sortieBeneficiaryId;
    if (productId === null || beneficiaryId === null) return;
    const motif = this.sortieMotif.trim();
    if (motif === '') {
      this.sortieError.set(MOTIF_REQUIRED);
      return;
    }
    const typed = readDecimal(this.sortieQuantity);
    const quantity = typed.kind === 'number' ? typed.value : 0;
    if (!(quantity > 0)) {
      this.sortieError.set(typed.kind === 'invalid' && typed.tooLarge ? QUANTITY_TOO_LARGE : QUANTITY_NOT_POSITIVE);
      return;
    }
    this.sortieError.set('');
    this.savingSortie.set(true);
    try {
      await this.data.movementSortie({
        product_id: productId,
        quantity,
        movement_date: this.sortieDate ?? '',
        beneficiary_id: beneficiaryId,
        motif,
        comment: nonEmpty(this.sortieComment),
      });
      this.closeForms();
      this.sortieQuantity = '1';
      this.sortieMotif = '';
      this.sortieComment = '';
      void this.load();
      this.showToast(SORTIE_SAVED, 'success');
    } catch (failure) {
      const text = failureText(failure, SORTIE_FAILED);
      this.sortieError.set(text);
      this.showToast(text, 'error');
    } finally {
      this.savingSortie.set(false);
    }
  }

  async invalidateMovement(movementId: number): Promise<void> {
    if (!this.confirm(INVALIDATE_QUESTION)) return;
    try {
      await this.data.movementInvalidate(movementId);
    } catch (failure) {
      this.showToast(failureText(failure, INVALIDATE_FAILED), 'error');
      return;
    }
    this.showToast(INVALIDATED, 'success');
    await this.load();
  }

  partnerOf(movement: Movement): string {
    return movement.supplier_name || movement.beneficiary_name || '—';
  }

  referenceOf(movement: Movement): string {
    return movement.reference || movement.motif || '—';
  }
}

/** The trimmed text, or undefined (left out of the payload) when nothing remains. */
function nonEmpty(text: string | null | undefined): string | undefined {
  const trimmed = (text ?? '').trim();
  return trimmed === '' ? undefined : trimmed;
}
