import { Component, computed, inject, signal } from '@angular/core';
import { RouterLink } from '@angular/router';
import {
  ChevronLeft,
  ChevronRight,
  LucideAngularModule,
  MoreHorizontal,
  Plus,
  Search,
} from 'lucide-angular';
import { DataService } from '../../core/data.service';
import { failureText } from '../../core/failure';
import { Category, ProductDetail } from '../../core/models';
import { leftOutPicturesLine } from '../../shared/left-out-pictures';
import { ProductPictureComponent } from '../../shared/product-picture.component';

const LOAD_FAILED = 'Impossible de charger les produits.';
/** How the back end begins its refusal of a list too large for the page: it says why, so it shows. */
const TOO_LARGE = 'La liste des produits est trop volumineuse';
const STATUS_FAILED = 'Erreur lors du changement de statut du produit.';
const LEFT_OUT_TITLE = 'Image trop lourde pour la fenêtre : ouvrez le produit pour la retirer ou la remplacer.';

export type StatusFilter = 'all' | 'active' | 'inactive';
export type PageItem = number | 'gap';

export interface ProductFilters {
  categoryId: number | null;
  search: string;
  status: StatusFilter;
}

/** Category, then free text over code, name, brand and barcode, then status; order kept. */
export function filterProducts(products: ProductDetail[], filters: ProductFilters): ProductDetail[] {
  const needle = filters.search.toLowerCase().trim();
  return products.filter(({ product }) => {
    if (filters.categoryId !== null && product.category_id !== filters.categoryId) return false;
    if (
      needle !== '' &&
      ![product.code, product.name, product.brand_manufacturer ?? '', product.barcode ?? ''].some((text) =>
        text.toLowerCase().includes(needle),
      )
    ) {
      return false;
    }
    const active = product.is_active !== 0;
    return filters.status === 'all' || (filters.status === 'active') === active;
  });
}

/** Every page up to 7; beyond, the first, the last and the neighbours of the current one. */
export function pageItems(totalPages: number, currentPage: number): PageItem[] {
  const n = totalPages;
  const c = currentPage;
  if (n <= 7) return Array.from({ length: n }, (_, i) => i + 1);
  const from = Math.max(2, c - 1);
  const to = Math.min(n - 1, c + 1);
  const items: PageItem[] = [1];
  if (from > 2) items.push('gap');
  for (let page = from; page <= to; page++) items.push(page);
  if (to < n - 1) items.push('gap');
  items.push(n);
  return items;
}

export function isLowStock(detail: ProductDetail): boolean {
  return detail.stock < detail.product.stock_minimum;
}

/** The catalogue: every product with its stock and picture, filtered and paged in the page. */
@Component({
  selector: 'app-products-list',
  imports: [RouterLink, LucideAngularModule, ProductPictureComponent],
  templateUrl: './products-list.component.html',
})
export class ProductsListComponent {
  private readonly data = inject(DataService);

  readonly products = signal<ProductDetail[]>([]);
  readonly categories = signal<Category[]>([]);
  readonly selectedCategoryId = signal<number | null>(null);
  readonly search = signal('');
  readonly statusFilter = signal<StatusFilter>('all');
  readonly pageSize = signal(5);
  readonly currentPage = signal(1);
  readonly loading = signal(true);
  readonly error = signal<string | null>(null);
  // Whether a list has come: until then the counts are not known, and show as "—".
  readonly listed = signal(false);

  readonly filteredProducts = computed(() =>
    filterProducts(this.products(), {
      categoryId: this.selectedCategoryId(),
      search: this.search(),
      status: this.statusFilter(),
    }),
  );
  readonly totalProducts = computed(() => this.products().length);
  readonly totalFiltered = computed(() => this.filteredProducts().length);
  readonly totalLowStock = computed(() => this.filteredProducts().filter(isLowStock).length);
  readonly totalPages = computed(() => Math.max(1, Math.ceil(this.totalFiltered() / this.pageSize())));
  readonly pagedProducts = computed(() => {
    const start = (this.currentPage() - 1) * this.pageSize();
    return this.filteredProducts().slice(start, start + this.pageSize());
  });
  readonly pageItems = computed(() => pageItems(this.totalPages(), this.currentPage()));
  readonly leftOutLine = computed(() => leftOutPicturesLine(this.products()));

  readonly pageSizes = [5, 10, 20, 50];
  readonly statuses: { value: StatusFilter; label: string; selected: string }[] = [
    { value: 'all', label: 'Tous', selected: 'bg-gray-800 text-white' },
    { value: 'active', label: 'Actifs', selected: 'bg-green-600 text-white' },
    { value: 'inactive', label: 'Inactifs', selected: 'bg-red-600 text-white' },
  ];

  readonly Plus = Plus;
  readonly Search = Search;
  readonly ChevronLeft = ChevronLeft;
  readonly ChevronRight = ChevronRight;
  readonly MoreHorizontal = MoreHorizontal;
  readonly isLowStock = isLowStock;

  constructor() {
    void this.load();
  }

  async load(): Promise<void> {
    this.loading.set(true);
    this.error.set(null);
    try {
      const [products, categories] = await Promise.all([
        this.data.productsList(null, false),
        this.data.categoriesList(),
      ]);
      this.products.set(products);
      this.categories.set(categories);
      this.currentPage.set(1);
      this.listed.set(true);
    } catch (failure) {
      const text = failureText(failure, LOAD_FAILED);
      this.error.set(text.startsWith(TOO_LARGE) ? text : LOAD_FAILED);
    } finally {
      this.loading.set(false);
    }
  }

  setCategory(categoryId: number | null): void {
    this.selectedCategoryId.set(categoryId);
    this.currentPage.set(1);
  }

  onSearch(text: string): void {
    this.search.set(text);
    this.currentPage.set(1);
  }

  setStatusFilter(status: StatusFilter): void {
    if (status === this.statusFilter()) return;
    this.statusFilter.set(status);
    this.currentPage.set(1);
  }

  setPageSize(size: number): void {
    this.pageSize.set(size);
    this.currentPage.set(1);
  }

  goToPage(page: number): void {
    if (page < 1 || page > this.totalPages()) return;
    this.currentPage.set(page);
  }

  prevPage(): void {
    this.goToPage(this.currentPage() - 1);
  }

  nextPage(): void {
    this.goToPage(this.currentPage() + 1);
  }

  async toggleProductActive(detail: ProductDetail): Promise<void> {
    const active = detail.product.is_active !== 0;
    try {
      await this.data.productUpdate(detail.product.id, { is_active: active ? 0 : 1 });
    } catch (failure) {
      this.error.set(failureText(failure, STATUS_FAILED));
      return;
    }
    await this.load();
  }

  categoryName(detail: ProductDetail): string {
    return this.categories().find((c) => c.id === detail.product.category_id)?.name ?? '—';
  }

  /** The title of a row's empty picture box: why its picture is not shown, when the list says. */
  missingPictureTitle(detail: ProductDetail): string | null {
    return detail.left_out_image_size != null ? LEFT_OUT_TITLE : null;
  }
}
